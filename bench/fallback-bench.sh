#!/usr/bin/env bash
# Measures what taking a failed build apart costs: the whole per-section
# picture of a compiler whose build fails in two sections, against one build
# of the program with gcc -m32. On 4 cores (taskset -c 0-3, --jobs 4), for
# two stand-in compilers around gcc -m32 that reject local labels and
# __typeof__ (local_label_test and typeof_test):
#   first   names the line ("zarntest.c, line N:") and stops at its first
#           error: three builds, one after the other;
#   noline  names no line: one build, then parts of the sections built
#           apart in parallel (about one per job, each failing part split
#           again), then the 36 that build, together.
# Target: each picture within a few times one build.
# Each side runs ROUNDS times, alternating; the medians are compared.
#
# usage: bench/fallback-bench.sh [-n ROUNDS] [-z ZARNCHECK] [-c CPUS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=10
zarncheck=$root/build/tool/zarncheck
cpus=0-3
while getopts n:z:c: opt; do
  case $opt in
    n) rounds=$OPTARG ;;
    z) zarncheck=$OPTARG ;;
    c) cpus=$OPTARG ;;
    *) echo "usage: $0 [-n ROUNDS] [-z ZARNCHECK] [-c CPUS]" >&2; exit 2 ;;
  esac
done
[ -x "$zarncheck" ] || { echo "no zarncheck at $zarncheck (build it first, or give -z)" >&2; exit 2; }
jobs=$(taskset -c "$cpus" nproc)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
probe='case " $* " in *" -E "*|*" --version "*) exec gcc -m32 "$@";; esac'
printf '#!/bin/sh\n%s\n%s\n' "$probe" 'out=$(gcc -m32 -D__label__=@ -D__typeof__=@ "$@" 2>&1) && exit 0
printf "%s\n" "$out" | sed -n "s/^.*zarntest\.c:\([0-9]*\):[0-9]*: error: .*/zarntest.c, line \1: unsupported construct/p" | head -n 1
exit 1' >"$scratch/first"
printf '#!/bin/sh\n%s\n%s\n' "$probe" 'gcc -m32 -D__label__=@ -D__typeof__=@ "$@" 2>/dev/null && exit 0
echo "error: unsupported construct" >&2
exit 1' >"$scratch/noline"
chmod +x "$scratch/first" "$scratch/noline"

one_build() {
  local dir
  dir=$(mktemp -d "$scratch/build.XXXXXX")
  cp "$root"/lib/* "$dir"
  (cd "$dir" && taskset -c "$cpus" gcc -m32 -Wno-error=implicit-int zarntest.c -o zarntest 2>/dev/null)
  rm -rf "$dir"
}
picture() {
  taskset -c "$cpus" "$zarncheck" --cc "$scratch/$1" --jobs "$jobs" >"$scratch/report.$1" || true
}

seconds() { # command...: wall-clock seconds of one run
  local start end
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

one_build; picture first; picture noline # warm-up
: >"$scratch/build.t"; : >"$scratch/first.t"; : >"$scratch/noline.t"
for ((i = 0; i < rounds; i++)); do
  seconds one_build >>"$scratch/build.t"
  seconds picture first >>"$scratch/first.t"
  seconds picture noline >>"$scratch/noline.t"
done
for who in first noline; do
  head -n 1 "$scratch/report.$who" | sed "s|$scratch/||"
done
build=$(median <"$scratch/build.t")
printf 'cpus %s (%s jobs), %s rounds\n' "$cpus" "$jobs" "$rounds"
printf '%-32s %8.3f s\n' "one build (gcc -m32)" "$build"
for who in first noline; do
  t=$(median <"$scratch/$who.t")
  printf '%-32s %8.3f s  %5.2f x one build\n' "picture, $who" "$t" "$(echo "$t / $build" | bc -l)"
done
