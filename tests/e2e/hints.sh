# Builds that fail on implicit int get the advice of expected/hints.json on
# the sections that hold the old-style definitions, in every report format;
# one that reads every asm statement as extended gets the basic-asm hint.
# Stand-ins around gcc -m32 reject implicit int with gcc 14's and with
# clang 16's words. With "real" as third argument, clang 16 itself is
# checked (scripts/setup.sh --wide-matrix installs it).
source "$(dirname "$0")/common.sh"

# reject NAME SED-SCRIPT: a stand-in that fails on implicit int as gcc does
# with -Werror=implicit-int, its error lines rewritten by SED-SCRIPT.
reject() {
  fake "$1" "{ err=\$(LC_ALL=C gcc -m32 -Werror=implicit-int \"\$@\" 2>&1 1>&3); status=\$?; } 3>&1
printf '%s\n' \"\$err\" | sed -e '/some warnings being treated as errors/d' -e \"$2\" >&2
exit \$status"
}
gcc14=$(reject gcc14 's/\[-Werror=implicit-int\]/[-Wimplicit-int]/')
clang16=$(reject clang16 "s/error: type of '\\(.*\\)' defaults to 'int' \\[-Werror=implicit-int\\]/error: parameter '\\1' was not declared, defaults to 'int'; ISO C99 and later do not support implicit int [-Wimplicit-int]/")

# not_built CONFIG-INDEX: the sections of the JSON report that do not build.
not_built() {
  json "[.configurations[$1].sections[] | select(.outcome == \"does not build\") | .section] | join(\" \")"
}

# hinted CONFIG-INDEX: the sections of the JSON report that carry the
# hints, as "section=name:flag".
hinted() {
  json "[.configurations[$1].sections[] | select(.hints) | \"\(.section)=\(.hints | map(.name + \":\" + (.flag // \"\")) | join(\",\"))\"] | join(\" \")"
}

check_stand_ins() {
  local sections=string_test,scope_test,kr_test
  run 1 --cc "gcc14=$gcc14" --cc "clang16=$clang16" --only "$sections" --format json
  valid_report "$scratch/out"
  for i in 0 1; do
    expect_eq "$(not_built "$i")" "scope_test kr_test" "sections that do not build, config $i"
    expect_eq "$(hinted "$i")" \
      "scope_test=implicit-int:-Wno-error=implicit-int kr_test=implicit-int:-Wno-error=implicit-int" "hints of config $i"
  done
  expect_eq "$(json '.configurations[1].sections[] | select(.section == "kr_test") | .diagnostics.lines[0]')" \
    "zarntest.c:$(grep -n '^int kr_func1(a, b)$' "$root/lib/zarntest.c" | cut -d: -f1):5: error: parameter 'a' was not declared, defaults to 'int'; ISO C99 and later do not support implicit int [-Wimplicit-int]" \
    "clang's wording reached the report"

  # The text says what the construct is and what builds it, once.
  run 1 --cc "$clang16" --only "$sections"
  expect_in "C89 old-style definitions" "$scratch/out"
  expect_in "-Wno-error=implicit-int restores the C89 meaning with gcc and clang alike" "$scratch/out"
  expect_in "hint: implicit-int, as for scope_test" "$scratch/out"
  # One build, not taken apart: the hint is given once for both sections.
  run 1 --cc "$gcc14" --only "$sections" --single-build
  expect_in "hint for scope_test, kr_test: f1 (scope_test)" "$scratch/out"
  run 1 --cc "$gcc14" --only "$sections" --format tap
  expect_in '  hints:' "$scratch/out"
  expect_in '      flag: "-Wno-error=implicit-int"' "$scratch/out"
  run 1 --cc "$clang16" --only "$sections" --format junit
  expect_in "hint: f1 (scope_test)" "$scratch/out"

  # The advice holds: with the flag the stand-ins build and match.
  run 0 --cc "$gcc14 -Wno-error=implicit-int" --cc "$clang16 -Wno-error=implicit-int" --only "$sections"
  # Sections without the construct get no hint; other failures get none.
  run 0 --cc "$clang16" --only string_test
  # Coloured diagnostics (common in CI flags) are read and quoted without
  # their escape sequences, and still get the hint.
  run 1 --cc "gcc -m32 -Werror=implicit-int -fdiagnostics-color=always" --only "$sections" --format json
  expect_eq "$(hinted 0)" \
    "scope_test=implicit-int:-Wno-error=implicit-int kr_test=implicit-int:-Wno-error=implicit-int" "hints of coloured diagnostics"
  if grep -q '\\u001b' "$scratch/out"; then fail "escape sequences quoted: $(grep -m1 '\\u001b' "$scratch/out")"; fi
  broken=$(fake broken 'echo "zarntest.c:1:1: error: unknown type name bogus" >&2; exit 1')
  run 1 --cc "$broken" --only "$sections" --format json
  expect_eq "$(hinted 0)" "" "hints for an error of another kind"
}

check_extended_asm() {
  # A compiler that reads every asm statement as extended loses asm_test to
  # its basic statement alone; the hint's switch leaves that out, and the
  # rest of the section matches.
  local xasm="$root/tests/stand-ins/extended-asm-cc"
  run 1 --cc "$xasm" --only string_test,asm_test --format json
  expect_eq "$(not_built 0)" "asm_test" "sections that the extended-asm stand-in does not build"
  expect_eq "$(hinted 0)" "asm_test=basic-asm:-DZT_NO_BASIC_ASM" "hint for the basic asm statement"
  run 0 --cc "$xasm -DZT_NO_BASIC_ASM" --only string_test,asm_test
}

check_hint_file() {
  # Without a hint file zarncheck checks all the same; a broken one is bad input.
  local expected=$scratch/expected
  mkdir -p "$expected"
  cp "$root"/expected/{zarntest.out,sections.tsv,deviations.json} "$expected/"
  run 1 --cc "$clang16" --only kr_test --expected-dir "$expected" --format json
  expect_eq "$(hinted 0)" "" "hints without a hint file"
  echo '[{"name": "x", "pattern": "(", "advice": "a"}]' >"$expected/hints.json"
  run 2 --cc "$clang16" --expected-dir "$expected"
  expect_in "hints.json: hint 1: \"pattern\" is not a regular expression" "$scratch/err"
  echo '[{"name": "x", "pattern": "p", "advice": "a", "sections": ["no_such_test"]}]' >"$expected/hints.json"
  run 2 --cc "$clang16" --expected-dir "$expected"
  expect_in "the hint x names the unknown section \"no_such_test\"" "$scratch/err"
}

check_real_clang16() {
  command -v clang-16 >/dev/null || fail "clang-16 is not installed (scripts/setup.sh --wide-matrix installs it)"
  run 1 --cc "clang-16 -m32" --only string_test,scope_test,kr_test --format json
  expect_eq "$(not_built 0)" "scope_test kr_test" "sections that clang 16 does not build"
  expect_eq "$(hinted 0)" \
    "scope_test=implicit-int:-Wno-error=implicit-int kr_test=implicit-int:-Wno-error=implicit-int" "clang 16 hints"
  # Under C23 the old-style definitions and array_test's () do not build.
  run 1 --cc "clang-16 -m32 -Wno-error=implicit-int -std=c2x" --only string_test,array_test,kr_test --format json
  expect_eq "$(hinted 0)" "array_test=c23-old-style:-std=gnu17 kr_test=c23-old-style:-std=gnu17" "clang 16 hints under C23"
  run 0 --cc "clang-16 -m32 -Wno-error=implicit-int -std=c2x -std=gnu17" --only string_test,array_test,kr_test
}

if [ "${3:-}" = real ]; then
  check_real_clang16
else
  check_stand_ins
  check_extended_asm
  check_hint_file
fi
no_temp_left
