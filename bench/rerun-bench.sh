#!/usr/bin/env bash
# Measures what running again past a crash costs. Three stand-ins around
# gcc -m32: one that matches (plain), one whose program crashes at the start
# of longlong_test (one crash: the 10 sections after it run again, in a
# build of their own), and one that crashes there and at the start of
# stdarg_test too (two crashes: two later runs). Each is timed as zarncheck
# checks it by default and with --single-build (one build, one run, the
# sections after a crash not reached); the extra time per crash is held
# against the whole check of the plain one (one build and one run).
# Target: the later runs cost at most one more check per crash.
# Each side runs ROUNDS times, alternating; the medians are compared.
#
# usage: bench/rerun-bench.sh [-n ROUNDS] [-z ZARNCHECK] [-c CPUS]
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
# crash_at SECTION...: a sed script that puts a null store at the start of
# each section's body.
crash_at() {
  local s
  for s; do printf '/^void %s(void)$/,/^{/ s/^{/{ *(volatile int *)0 = 0;/\n' "$s"; done
}
stand_in() { # NAME SECTIONS...: a gcc -m32 that crashes at the start of SECTIONS
  local name=$1
  shift
  crash_at "$@" >"$scratch/$name.sed"
  printf '#!/bin/sh\nfor a; do case $a in *.c) sed -i -f %s "$a";; esac; done\nexec gcc -m32 -Wno-error=implicit-int "$@"\n' \
    "$scratch/$name.sed" >"$scratch/$name"
  chmod +x "$scratch/$name"
}
stand_in plain
stand_in one longlong_test
stand_in two longlong_test stdarg_test

check() { # NAME [OPTIONS]: one check
  local name=$1
  shift
  taskset -c "$cpus" "$zarncheck" --cc "$scratch/$name" --jobs "$jobs" "$@" >"$scratch/report.$name" || true
}
seconds() { # command...: wall-clock seconds of one run
  local start end
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

check plain; check one; check two # warm-up
for t in plain one one-single two two-single; do : >"$scratch/$t.t"; done
for ((i = 0; i < rounds; i++)); do
  seconds check plain >>"$scratch/plain.t"
  seconds check one >>"$scratch/one.t"
  seconds check one --single-build >>"$scratch/one-single.t"
  seconds check two >>"$scratch/two.t"
  seconds check two --single-build >>"$scratch/two-single.t"
done
check one; check two
for who in one two; do
  head -n 1 "$scratch/report.$who" | sed "s|$scratch/||"
done
plain=$(median <"$scratch/plain.t")
printf 'cpus %s (%s jobs), %s rounds\n' "$cpus" "$jobs" "$rounds"
printf '%-36s %8.3f s\n' "plain: one build, one run" "$plain"
for who in one two; do
  crashes=$([ "$who" = one ] && echo 1 || echo 2)
  t=$(median <"$scratch/$who.t")
  single=$(median <"$scratch/$who-single.t")
  printf '%-36s %8.3f s\n' "$who crash(es), --single-build" "$single"
  printf '%-36s %8.3f s  extra per crash %5.2f x the plain check\n' "$who crash(es), run again past them" "$t" \
    "$(echo "($t - $single) / $crashes / $plain" | bc -l)"
done
