#!/usr/bin/env bash
# zarncheck mutate with its default compiler on a gcc that rejects implicit
# int, as gcc 14 does: the campaign must still run.
# Usage: strict_gcc.sh ZARNCHECK ROOT
set -uo pipefail
tool=$1 root=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
real=$(command -v gcc)
printf '#!/bin/sh\nexec "%s" -Werror=implicit-int "$@"\n' "$real" > "$dir/gcc"
chmod +x "$dir/gcc"
mutate() {
  PATH=$dir:$PATH "$tool" mutate --only kr_test --limit 3 -j 2 --lib "$root/lib" \
    --expected "$root/expected/zarntest.out" --sections "$root/expected/sections.tsv" "$@" >"$dir/out" 2>&1
}
# The stand-in is strict: without the option the program does not build.
mutate --cc "gcc -m32 -O0"
[ $? -eq 1 ] || { echo "FAIL: the strict gcc built the program with implicit int"; cat "$dir/out"; exit 1; }
mutate
status=$?
[ $status -eq 0 ] || { echo "FAIL: the default compiler exits $status on a strict gcc"; cat "$dir/out"; exit 1; }
grep -q "^mutation score" "$dir/out" || { echo "FAIL: no score"; cat "$dir/out"; exit 1; }
