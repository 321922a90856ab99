#!/usr/bin/env bash
# Throughput of zarncheck mutate: mutants per second with --jobs 1, 2, 4 and
# all cores, on one fixed sample, and what one mutant costs next to
# assembling, linking and running the unmutated program once.
# Usage: bench/mutate-bench.sh [--cc 'COMMAND'] [--limit N] [--jobs "1 2 4 15"]
# Needs jq. Results go to standard output as a Markdown table.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cc='gcc -m32 -O0 -Wno-error=implicit-int'
limit=400
cores=$(nproc)
jobs_list="1 2 4 $cores"
while [ $# -gt 0 ]; do
  case "$1" in
    --cc) cc=$2; shift 2 ;;
    --limit) limit=$2; shift 2 ;;
    --jobs) jobs_list=$2; shift 2 ;;
    *) echo "usage: $0 [--cc 'COMMAND'] [--limit N] [--jobs \"1 2 4 N\"]" >&2; exit 2 ;;
  esac
done
command -v jq >/dev/null || { echo "mutate-bench: needs jq" >&2; exit 2; }

build=${ZARN_BENCH_BUILD:-/tmp/zarn-mutate-bench-build}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$cores" --target zarncheck >/dev/null
tool=$build/tool/zarncheck
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $cores cores, $(uname -sr)"
echo "compiler: $cc ($(${cc%% *} --version | head -1)); sample: --limit $limit --seed 1"
echo
echo "| jobs | mutants | wall s | mutants/s | speed-up | efficiency | s per mutant per job | x unmutated |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|"
base_rate=
for j in $jobs_list; do
  "$tool" mutate --cc "$cc" --limit "$limit" --seed 1 --jobs "$j" --format json > "$out/j$j.json"
  read -r n wall base <<<"$(jq -r '[(.mutants|length), .wall_seconds,
      (.baseline.assemble_seconds + .baseline.link_seconds + .baseline.run_seconds)] | @tsv' "$out/j$j.json")"
  rate=$(awk -v n="$n" -v w="$wall" 'BEGIN { printf "%.1f", n / w }')
  [ -n "$base_rate" ] || base_rate=$(awk -v r="$rate" -v j="$j" 'BEGIN { print r / j }')
  awk -v j="$j" -v n="$n" -v w="$wall" -v r="$rate" -v b="$base_rate" -v u="$base" 'BEGIN {
    per = w * j / n
    printf "| %d | %d | %.1f | %.1f | %.2f | %.2f | %.3f | %.2f |\n", j, n, w, r, r / b, r / b / j, per, per / u }'
done
echo
echo "unmutated assemble + link + run: $(jq -r '"\(.baseline.assemble_seconds*1000|floor) + \(.baseline.link_seconds*1000|floor) + \(.baseline.run_seconds*1000|floor) ms"' "$out/j1.json" 2>/dev/null || echo "?")"
