#!/usr/bin/env bash
# Times zarncheck reduce on the full program: a stand-in code generator that
# zero-extends a short where it should sign-extend it, in char_short_test
# only (one line of the transcript differs), reduced from the whole program
# with --jobs 4 on 4 cores (taskset -c 0-3 where taskset exists; target:
# done within 10 minutes, a reproducer of at most 30 lines). Prints the
# time, the size at the start and at the end, and the reproducer.
#
# usage: bench/reduce-bench.sh [-j JOBS] [-z ZARNCHECK] [-- REDUCE-ARGS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=4
zarncheck=$root/build/tool/zarncheck
while getopts j:z: opt; do
  case $opt in
    j) jobs=$OPTARG ;;
    z) zarncheck=$OPTARG ;;
    *) echo "usage: $0 [-j JOBS] [-z ZARNCHECK] [-- REDUCE-ARGS...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ -x "$zarncheck" ] || { echo "no zarncheck at $zarncheck (build it first, or give -z)" >&2; exit 2; }
command -v cvise >/dev/null || { echo "C-Vise is not installed (scripts/setup.sh --reduce)" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The faulty code generator: gcc -m32 to assembly, movswl (sign-extend a
# short) turned into movzwl inside char_short_test, then assembled and
# linked by gcc -m32.
cat >"$scratch/zext-cc" <<'SCRIPT'
#!/bin/sh
out=a.out; args=; srcs=
while [ $# -gt 0 ]; do
  case $1 in
    -o) out=$2; shift ;;
    *.c) srcs="$srcs $1" ;;
    *) args="$args $1" ;;
  esac
  shift
done
work=$(mktemp -d)
objs=
for s in $srcs; do
  base=$(basename "$s" .c)
  gcc -m32 $args -S "$s" -o "$work/$base.s" || { rm -rf "$work"; exit 1; }
  sed -i '/^char_short_test:/,/\.cfi_endproc/ s/\bmovswl\b/movzwl/' "$work/$base.s"
  objs="$objs $work/$base.s"
done
gcc -m32 $objs -o "$out"; status=$?
rm -rf "$work"
exit $status
SCRIPT
chmod +x "$scratch/zext-cc"

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'); $(cvise --version 2>/dev/null | head -n 1)"
start=$(date +%s.%N)
status=0
pin=()
command -v taskset >/dev/null && pin=(taskset -c "0-$((jobs - 1))")
"${pin[@]}" "$zarncheck" reduce --cc "$scratch/zext-cc" --jobs "$jobs" -o "$scratch/reduced.c" "$@" 2>"$scratch/err" ||
  status=$?
end=$(date +%s.%N)
cat "$scratch/err"
[ "$status" -eq 0 ] || { echo "zarncheck reduce exited with status $status" >&2; exit 1; }
body_lines=$(sed -n '/^ \*\/$/,$p' "$scratch/reduced.c" | tail -n +2 | wc -l)
printf 'time: %.0f s with --jobs %s%s; reproducer: %s lines of code after its comment, %s lines in all\n' \
  "$(echo "$end - $start" | bc)" "$jobs" "${pin:+ on cores 0-$((jobs - 1))}" "$body_lines" "$(wc -l <"$scratch/reduced.c")"
cat "$scratch/reduced.c"
