#!/usr/bin/env bash
# The diagnostics that gcc -m32 -Wall (at -O0 and -O2), gcc -m32 -std=c89
# -pedantic and clang -m32 -Wall give on the program must be exactly those
# listed in tests/program/expected-warnings.txt: a new one fails, and so does
# a listed one that no longer comes (the list is then out of date). Each is keyed by
# its configuration, the section whose code holds the line it names (or
# "(driver)" for the lines outside every section) and its text, once: a
# warning of a new kind, or of a known kind in another section, is new.
# Usage: warnings.sh ROOT [--print]   (--print writes the list as it is now)
set -uo pipefail
root=$1
expected=$root/tests/program/expected-warnings.txt
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$root"/lib/* "$scratch/"
cd "$scratch" || exit 1

configs=(
  "gcc -m32 -Wall -Wno-error=implicit-int -fdiagnostics-color=never -fno-diagnostics-show-caret"
  "gcc -m32 -O2 -Wall -Wno-error=implicit-int -fdiagnostics-color=never -fno-diagnostics-show-caret"
  "gcc -m32 -std=c89 -pedantic -fdiagnostics-color=never -fno-diagnostics-show-caret"
  "clang -m32 -Wall -Wno-error=implicit-int -fno-color-diagnostics -fno-caret-diagnostics"
)
# The name of a configuration in the list: its command without the options
# that only shape the output.
name_of() { sed -E 's/ -(Wno-error=implicit-int|fdiagnostics-color=never|fno-diagnostics-show-caret|fno-color-diagnostics|fno-caret-diagnostics)//g' <<<"$1"; }

: >actual
# section_of LINE: the section whose "#ifdef ZT_HAS_<name>" ...
# "#endif /* ZT_HAS_<name> */" block holds the line.
spans=$(grep -n '^#endif /\* ZT_HAS_' zarntest.c | while IFS=: read -r end rest; do
  name=$(sed -E 's/.*ZT_HAS_([a-z0-9_]+).*/\1/' <<<"$rest")
  start=$(head -n "$end" zarntest.c | grep -n "^#ifdef ZT_HAS_$name\$" | tail -n 1 | cut -d: -f1)
  echo "$start $end $name"
done)
section_of() {
  awk -v line="$1" '$1 <= line && line <= $2 {name = $3} END {print name ? name : "(driver)"}' <<<"$spans"
}
for config in "${configs[@]}"; do
  read -ra words <<<"$config"
  if ! command -v "${words[0]}" >/dev/null; then
    echo "warnings.sh: ${words[0]} is not installed (scripts/setup.sh installs it)" >&2
    exit 1
  fi
  # -c, so that the warnings of code generation come too; the C89 build
  # fails (inline is no keyword there), which its listed errors say.
  LC_ALL=C "${words[@]}" -c zarntest.c -o /dev/null 2>diagnostics
  name=$(name_of "$config")
  sed -nE 's/^zarntest\.c:([0-9]+):[0-9]+: (warning|error): (.*)$/\1\t\2: \3/p' diagnostics |
    while IFS=$'\t' read -r line text; do
      printf '%s\t%s\t%s\n' "$name" "$(section_of "$line")" "$text"
    done >>actual
done
LC_ALL=C sort -u -o actual actual

if [[ ${2:-} == --print ]]; then
  cat actual
  exit 0
fi
grep -v '^#' "$expected" | grep -v '^$' | LC_ALL=C sort -u >listed
if ! diff -u listed actual >difference; then
  echo "warnings.sh: the diagnostics differ from $expected (- listed, + given now):" >&2
  grep '^[-+][^-+]' difference >&2
  exit 1
fi
echo "warnings.sh: $(wc -l <actual) diagnostics, all listed"
