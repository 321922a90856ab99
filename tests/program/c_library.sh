#!/usr/bin/env bash
# The program calls only the C library functions that README lists (the
# sentence "declares the few C library functions it calls (...)"), in the
# whole program and in each section built alone, at -O0 and -O2: every
# symbol that its object leaves undefined is one of them or one of the
# compiler's own run-time routines (libgcc's __divdi3 and the like, the GOT).
# The builds and runs against a C library without clock are sections.sh's
# (tests.cmake).
# Usage: c_library.sh ROOT
set -uo pipefail
root=$1
source "$root/tests/program/section_index.sh"
read_section_index "$root/expected/sections.tsv"

listed=$(tr '\n' ' ' <"$root/README.md" | grep -o 'declares the few C library functions it calls ([^)]*)' |
  grep -o '`[a-z_]*`' | tr -d '`' | sort | tr '\n' ' ')
if [[ -z $listed ]]; then
  echo "c_library.sh: README.md lists no C library functions" >&2
  exit 1
fi
# The declarations between the includes and the section selection.
declared=$(sed -n '/^#include "stdarg.h"/,/Section selection/p' "$root/lib/zarntest.c" |
  sed -nE 's/^[a-z].*[ *]([a-z_]+)\(.*\);$/\1/p' | sort | tr '\n' ' ')
status=0
if [[ $declared != "$listed" ]]; then
  echo "c_library.sh: the program declares [$declared] but README lists [$listed]" >&2
  status=1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$root"/lib/* "$scratch/"
cd "$scratch" || exit 1
for level in -O0 -O2; do
  for build in whole "${section_names[@]}"; do
    flags=()
    [[ $build == whole ]] || flags=("-DZT_ONLY_$build")
    if ! gcc -m32 "$level" -Wno-error=implicit-int -w "${flags[@]}" -c zarntest.c -o part.o; then
      echo "c_library.sh: $build at $level does not build" >&2
      status=1
      continue
    fi
    for symbol in $(nm --undefined-only part.o | awk '{print $NF}'); do
      case " $listed " in *" $symbol "*) continue ;; esac
      case $symbol in __*di3 | __*di4 | _GLOBAL_OFFSET_TABLE_ | __x86.get_pc_thunk.*) continue ;; esac
      echo "c_library.sh: $build at $level calls $symbol, which README does not list" >&2
      status=1
    done
  done
done
((status == 0)) && echo "c_library.sh: whole program and ${#section_names[@]} sections at -O0 and -O2 call only: $listed"
exit $status
