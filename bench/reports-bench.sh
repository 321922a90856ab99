#!/usr/bin/env bash
# Measures what writing every report of a run costs: the reference matrix
# and a compiler that makes plain char unsigned (so that the reports hold
# diffs and cited source lines), run with the text report alone and with
# the text report plus --junit, --tap, --json, --html and --markdown files
# (target: at most 5% more). The two sides alternate, ROUNDS times each;
# the medians of the wall times are compared.
#
# usage: bench/reports-bench.sh [-n ROUNDS] [-z ZARNCHECK]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=7
zarncheck=$root/build/tool/zarncheck
while getopts n:z: opt; do
  case $opt in
    n) rounds=$OPTARG ;;
    z) zarncheck=$OPTARG ;;
    *) echo "usage: $0 [-n ROUNDS] [-z ZARNCHECK]" >&2; exit 2 ;;
  esac
done
[ -x "$zarncheck" ] || { echo "no zarncheck at $zarncheck (build it first, or give -z)" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/zarn-reports-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

run=(--matrix --cc "unsigned=gcc -m32 -Wno-error=implicit-int -funsigned-char")
every=(--junit "$work/r.xml" --tap "$work/r.tap" --json "$work/r.json" --html "$work/r.html" --markdown "$work/r.md")
seconds() { # ARGS...: the wall time of one zarncheck run
  local start end
  start=$(date +%s.%N)
  "$zarncheck" "$@" >"$work/out" 2>/dev/null || [ $? = 1 ]
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

seconds "${run[@]}" >/dev/null # warms the source map's cache and the file system
: >"$work/one" && : >"$work/all"
for _ in $(seq "$rounds"); do
  seconds "${run[@]}" >>"$work/one"
  seconds "${run[@]}" "${every[@]}" >>"$work/all"
done
one=$(median <"$work/one") all=$(median <"$work/all")
echo "machine: $(nproc) cores, $(uname -sr)"
echo "text report only:        median $one s over $rounds runs"
echo "text + five report files: median $all s over $rounds runs"
echo "cost of every report: $(echo "scale=1; ($all - $one) * 100 / $one" | bc)% (target: below 5%)"
echo "report sizes: $(cd "$work" && wc -c out r.* | awk '$2 != "total" {printf "%s %s bytes; ", $2, $1}')"
