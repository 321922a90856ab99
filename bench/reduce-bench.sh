#!/usr/bin/env bash
# Times zarncheck reduce on the full program: a stand-in code generator that
# zero-extends a short where it should sign-extend it, in char_short_test
# only (one line of the transcript differs), reduced from the whole program
# with --jobs 4 on 4 cores (taskset -c 0-3 where taskset exists; target:
# done within 10 minutes, a reproducer of at most 30 lines). Prints the
# time, the size at the start and at the end, and the reproducer.
#
# With -m, a fault that only a mixed build shows instead: gcc -m32
# -freg-struct-return (small structures returned in registers) passes the
# whole build, and `reduce --abi-with` (the default reference) reduces the
# first section whose mixed run goes wrong to one file built in two halves.
#
# usage: bench/reduce-bench.sh [-m] [-j JOBS] [-z ZARNCHECK] [-- REDUCE-ARGS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=4
mixed=
zarncheck=$root/build/tool/zarncheck
while getopts mj:z: opt; do
  case $opt in
    m) mixed=1 ;;
    j) jobs=$OPTARG ;;
    z) zarncheck=$OPTARG ;;
    *) echo "usage: $0 [-m] [-j JOBS] [-z ZARNCHECK] [-- REDUCE-ARGS...]" >&2; exit 2 ;;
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
printf '#!/bin/sh\nexec gcc -m32 -freg-struct-return "$@"\n' >"$scratch/regstruct-cc"
chmod +x "$scratch/regstruct-cc"
faulty=(--cc "$scratch/zext-cc")
[ -z "$mixed" ] || faulty=(--cc "$scratch/regstruct-cc" --abi-with)

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'); $(cvise --version 2>/dev/null | head -n 1)"
start=$(date +%s.%N)
status=0
pin=()
command -v taskset >/dev/null && pin=(taskset -c "0-$((jobs - 1))")
"${pin[@]}" "$zarncheck" reduce "${faulty[@]}" --jobs "$jobs" -o "$scratch/reduced.c" "$@" 2>"$scratch/err" ||
  status=$?
end=$(date +%s.%N)
cat "$scratch/err"
[ "$status" -eq 0 ] || { echo "zarncheck reduce exited with status $status" >&2; exit 1; }
body_lines=$(sed -n '/^ \*\/$/,$p' "$scratch/reduced.c" | tail -n +2 | wc -l)
printf 'time: %.0f s with --jobs %s%s; reproducer: %s lines of code after its comment, %s lines in all\n' \
  "$(echo "$end - $start" | bc)" "$jobs" "${pin:+ on cores 0-$((jobs - 1))}" "$body_lines" "$(wc -l <"$scratch/reduced.c")"
cat "$scratch/reduced.c"
