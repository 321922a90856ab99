#!/usr/bin/env bash
# Builds uncalled_functions.c (which includes lib/zarntest.c with only the
# sections that hold op, ret, isid, const_func and const_warn_test) with
# gcc -m32 and runs it.
#
# Usage: uncalled_functions.sh [ROOT]
set -uo pipefail

root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! gcc -m32 -Wno-error=implicit-int -DZT_ONLY_expr_test -DZT_ONLY_bool_test -DZT_ONLY_builtin_test \
     -o "$work/uncalled_functions" "$root/tests/program/uncalled_functions.c" \
     2>"$work/build.log"; then
  echo "uncalled_functions.sh: the test program does not build:"
  head -n 20 "$work/build.log"
  exit 1
fi
timeout 20 "$work/uncalled_functions"
