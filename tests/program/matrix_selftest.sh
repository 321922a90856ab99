#!/usr/bin/env bash
# Checks that matrix.sh tells a match, an explained deviation, an unexplained
# difference, a stale deviation and a build failure apart.  Each case runs
# matrix.sh on a copy of the project whose expected transcript or deviation
# list is altered, with one gcc configuration and the string section only.
# Usage: matrix_selftest.sh PROJECT_ROOT
set -uo pipefail

root=${1:?usage: matrix_selftest.sh PROJECT_ROOT}
matrix=$(dirname "$0")/matrix.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

gcc_version=$(gcc -dumpfullversion)
gcc_major=${gcc_version%%.*}

# Runs one case: name, wanted exit status, a text the output must hold, the matrix
# rows, the deviation list, and a sed script applied to the expected transcript.
check() {
  local case=$1 want_status=$2 want_line=$3 rows=$4 deviations=$5 edit=$6
  local dir=$work/$case out status
  mkdir -p "$dir/expected"
  cp -R "$root/lib" "$dir/lib"
  cp "$root/expected/sections.tsv" "$dir/expected/"
  sed "$edit" "$root/expected/zarntest.out" >"$dir/expected/zarntest.out"
  printf '%b' "$rows" >"$dir/expected/reference-matrix.tsv"
  printf '%s\n' "$deviations" >"$dir/expected/deviations.json"
  out=$(bash "$matrix" "$dir" string_test 2>&1)
  status=$?
  if [[ $status != "$want_status" ]] || ! grep -qF -- "$want_line" <<<"$out"; then
    echo "FAIL $case: wanted status $want_status and the line \"$want_line\"; got status $status:"
    sed 's/^/    /' <<<"$out"
    failed=1
  else
    echo "ok   $case"
  fi
}

one_gcc='# name\tcommand\ngcc-O0\tgcc -m32 -O0\n'
real_line='c=r'
wrong_line='c=q'
entry() { # compiler versions-json expected actual
  printf '{"compiler": "%s", "versions": %s, "section": "string_test", "expected": "%s", "actual": "%s", "reason": "test"}' "$@"
}

check match 0 "gcc-O0: match" "$one_gcc" '[]' ''
check unexplained 1 "gcc-O0: differs in string_test" "$one_gcc" '[]' "s/^$real_line\$/$wrong_line/"
check explained 0 "gcc-O0: expected deviation in string_test" "$one_gcc" \
  "[$(entry gcc '[]' "$wrong_line" "$real_line")]" "s/^$real_line\$/$wrong_line/"
check explained-by-major 0 "gcc-O0: expected deviation in string_test" "$one_gcc" \
  "[$(entry gcc "[\"$gcc_major\"]" "$wrong_line" "$real_line")]" "s/^$real_line\$/$wrong_line/"
# "1" is not a prefix of version 12 or 13: the entry must not apply.
check other-version 0 "gcc-O0: match" "$one_gcc" \
  "[$(entry gcc '["1"]' "$real_line" 'c=x')]" ''
check other-compiler 1 "gcc-O0: differs in string_test" "$one_gcc" \
  "[$(entry clang '[]' "$wrong_line" "$real_line")]" "s/^$real_line\$/$wrong_line/"
check stale 1 "gcc-O0: listed deviation no longer occurs in string_test" "$one_gcc" \
  "[$(entry gcc '[]' "$real_line" 'c=x')]" ''
check wrong-actual 1 "gcc-O0: differs in string_test" "$one_gcc" \
  "[$(entry gcc '[]' "$wrong_line" 'c=x')]" "s/^$real_line\$/$wrong_line/"
check line-not-in-section 1 \
  "gcc-O0: listed deviation of string_test is not an expected line of that section: \"no such line\"" \
  "$one_gcc" "[$(entry gcc '[]' 'no such line' 'x')]" ''
check build-failure 1 "gcc-O0: build failed" \
  '# name\tcommand\ngcc-O0\tgcc -m32 -O0 -include no-such-header.h\n' '[]' ''
# Another execution character set changes the bytes of the string literals.
check one-of-two 1 "bad: differs in string_test" \
  '# name\tcommand\ngood\tgcc -m32 -O0\nbad\tgcc -m32 -O0 -fexec-charset=EBCDIC-US\n' '[]' ''
# A main of the fixture's own runs the program's and then returns 3.
cat >"$work/exit3.h" <<'EOF'
int zt_main(int argc, char **argv);
#undef main
int main(int argc, char **argv) { zt_main(argc, argv); return 3; }
#define main zt_main
EOF
check exit-status 1 "gcc-O0: exit status 3" \
  "# name\tcommand\ngcc-O0\tgcc -m32 -O0 -Dmain=zt_main -include $work/exit3.h\n" '[]' ''
check malformed-list 1 \
  "matrix: $work/malformed-list/expected/deviations.json must be an array of {compiler, versions[] or from/through, section, expected, actual, reason}" \
  "$one_gcc" '{"compiler": "gcc"}' ''

# Ranges of versions: numbers compared on the components the bound gives.
ranged() { # range-json-members expected actual
  printf '{"compiler": "gcc", %s, "section": "string_test", "expected": "%s", "actual": "%s", "reason": "test"}' "$@"
}
check range-from 0 "gcc-O0: expected deviation in string_test" "$one_gcc" \
  "[$(ranged "\"from\": \"$((gcc_major - 3))\"" "$wrong_line" "$real_line")]" "s/^$real_line\$/$wrong_line/"
check range-through-major 0 "gcc-O0: expected deviation in string_test" "$one_gcc" \
  "[$(ranged "\"from\": \"9\", \"through\": \"$gcc_major\"" "$wrong_line" "$real_line")]" \
  "s/^$real_line\$/$wrong_line/"
# From a version above this gcc's: the entry must not apply.
check range-above 0 "gcc-O0: match" "$one_gcc" \
  "[$(ranged "\"from\": \"$((gcc_major + 1))\"" "$real_line" 'c=x')]" ''
check range-stale 1 "gcc-O0: listed deviation no longer occurs in string_test" "$one_gcc" \
  "[$(ranged "\"from\": \"$gcc_major\"" "$real_line" 'c=x')]" ''
check range-and-list 1 "must be an array of" "$one_gcc" \
  "[$(ranged '"versions": ["12"], "from": "12"' "$real_line" 'c=x')]" ''

exit $failed
