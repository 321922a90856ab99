#!/usr/bin/env bash
# Measures zarncheck against what it replaces, in one run:
#  1. one configuration (gcc -m32): zarncheck against the plain shell
#     pipeline that copies lib/, builds, runs and compares with diff
#     (target: zarncheck at most 5% slower);
#  2. the reference matrix: zarncheck --matrix against a sequential shell
#     loop that does the same for every row (target: at least 3 times
#     faster on a machine with 4 cores or more).
# Each side runs ROUNDS times, the two sides alternating; the medians are
# compared. Extra arguments go to every zarncheck run (e.g. --only
# string_test while the program is incomplete; the shell side then gets the
# matching -DZT_ONLY_ switches).
#
# usage: bench/check-bench.sh [-n ROUNDS] [-z ZARNCHECK] [-- ZARNCHECK-ARGS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=10
zarncheck=$root/build/tool/zarncheck
while getopts n:z: opt; do
  case $opt in
    n) rounds=$OPTARG ;;
    z) zarncheck=$OPTARG ;;
    *) echo "usage: $0 [-n ROUNDS] [-z ZARNCHECK] [-- ZARNCHECK-ARGS...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
extra=("$@")
[ -x "$zarncheck" ] || { echo "no zarncheck at $zarncheck (build it first, or give -z)" >&2; exit 2; }

# The -DZT_ONLY_ switches of any --only in the extra arguments, for the
# shell side.
flags=()
for ((i = 0; i < ${#extra[@]}; i++)); do
  if [ "${extra[i]}" = --only ]; then
    IFS=, read -ra names <<<"${extra[i + 1]}"
    for n in "${names[@]}"; do flags+=("-DZT_ONLY_$n"); done
  fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
expected=$root/expected/zarntest.out

# The shell pipeline for one compiler command (its words as arguments): a
# fresh copy of lib/, build, run, compare. A difference is not an error here
# (clang has an expected deviation; a partial build prints less).
by_hand() {
  local dir
  dir=$(mktemp -d "$scratch/by-hand.XXXXXX")
  cp "$root"/lib/* "$dir"
  (cd "$dir" && "$@" "${flags[@]}" zarntest.c -o zarntest 2>/dev/null && ./zarntest >out &&
    diff out "$expected" >/dev/null) || true
  rm -rf "$dir"
}

matrix_by_hand() {
  local name cmd words
  while IFS=$'\t' read -r name cmd; do
    [[ -z $name || $name == '#'* ]] && continue
    read -ra words <<<"$cmd"
    by_hand "${words[@]}"
  done <"$root/expected/reference-matrix.tsv"
}

# seconds COMMAND...: wall-clock seconds the command takes.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo "scale=4; ($end - $start) / 1000000000" | bc
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# compare LABEL-A LABEL-B "COMMAND A" "COMMAND B": alternates them ROUNDS times.
compare() {
  local a=() b=() i
  seconds $3 >/dev/null # warm the caches
  seconds $4 >/dev/null
  for ((i = 0; i < rounds; i++)); do
    a+=("$(seconds $3)")
    b+=("$(seconds $4)")
  done
  ma=$(printf '%s\n' "${a[@]}" | median)
  mb=$(printf '%s\n' "${b[@]}" | median)
  printf '  %-28s median %7.3f s   (runs: %s)\n' "$1" "$ma" "${a[*]}"
  printf '  %-28s median %7.3f s   (runs: %s)\n' "$2" "$mb" "${b[*]}"
}

single_zarncheck() { "$zarncheck" --cc 'gcc -m32' "${extra[@]}"; }
single_by_hand() { by_hand gcc -m32; }
matrix_zarncheck() { "$zarncheck" --matrix "${extra[@]}"; }

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), Linux $(uname -r)"
echo "compilers: $(gcc --version | head -1); $(clang --version | head -1)"
echo "zarncheck: $zarncheck ${extra[*]}; $rounds rounds"
echo
echo "one configuration (gcc -m32):"
compare "zarncheck" "shell pipeline" single_zarncheck single_by_hand
echo "  zarncheck / shell: $(echo "scale=3; $ma / $mb" | bc)  (target: at most 1.05)"
echo
echo "reference matrix ($(grep -cv '^#' "$root/expected/reference-matrix.tsv") configurations):"
compare "zarncheck --matrix" "sequential shell loop" matrix_zarncheck matrix_by_hand
echo "  shell / zarncheck: $(echo "scale=2; $mb / $ma" | bc)  (target: at least 3 on 4 or more cores)"
