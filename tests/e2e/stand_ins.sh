# Compilers that are not gcc: one run gives the whole picture, the same in
# text, JSON and JUnit. The stand-ins are scripts around gcc -m32:
#   first    rejects local labels and __typeof__ with "zarntest.c, line N:"
#            and stops at its first error;
#   noline   rejects the same, but its diagnostics name no line; it works
#            through fixed temporary files in its current directory;
#   unsigned like first, and makes plain char unsigned, a deviation listed
#            for gcc in struct_assign_test (so it applies to this gcc-based
#            stand-in, whose macros and --version say gcc);
#   liar     rejects __typeof__ but names a line of string_test: string_test
#            is built alone to confirm, builds, and is run;
#   whole    cannot build the whole program (too big for it) but any part:
#            the parts run one by one, and the verdict says so;
#   pairf    cannot build float_test and longlong_test together, and names
#            a line of float_test: each builds, but not with the other;
#   cascade  rejects local labels and, while typeof_test is built too,
#            adds a follow-on error naming a line of typeof_test, which
#            builds: it is confirmed, and built and run with the rest;
#   warn     warns about a line of scope_test, then rejects local labels
#            naming no line: a warning blames no section;
#   mycc     predefines __GNUC__ but has a macro and a --version of its own,
#            rejects __builtin_types_compatible_p with "\"zarntest.c\", line N:"
#            (every error, without stopping) and makes char unsigned: the gcc
#            deviation does not apply to it.
#   compat   predefines gcc's macros, makes char unsigned, and its --version
#            only mentions GCC: the gcc deviation does not apply to it either.
source "$(dirname "$0")/common.sh"

# Only the probe (-E, --version) goes to gcc unchanged.
probe='case " $* " in *" -E "*|*" --version "*) exec gcc -m32 "$@";; esac'
first=$(fake first "$probe"'
out=$(gcc -m32 -D__label__=@ -D__typeof__=@ "$@" 2>&1) && exit 0
printf "%s\n" "$out" | sed -n "s/^.*zarntest\.c:\([0-9]*\):[0-9]*: error: .*/zarntest.c, line \1: unsupported construct/p" | head -n 1
exit 1')
noline=$(fake noline "$probe"'
gcc -m32 -save-temps -D__label__=@ -D__typeof__=@ "$@" 2>/dev/null && exit 0
echo "error: unsupported construct" >&2
exit 1')
unsigned=$(fake unsigned "$probe"'
out=$(gcc -m32 -funsigned-char -D__label__=@ -D__typeof__=@ "$@" 2>&1) && exit 0
printf "%s\n" "$out" | sed -n "s/^.*zarntest\.c:\([0-9]*\):[0-9]*: error: .*/zarntest.c, line \1: unsupported construct/p" | head -n 1
exit 1')
liar=$(fake liar "$probe"'
gcc -m32 -D__typeof__=@ "$@" 2>/dev/null && exit 0
echo "zarntest.c, line '"$(grep -n '^void string_test()$' "$root/lib/zarntest.c" | cut -d: -f1)"': error: unsupported construct"
exit 1')
whole=$(fake whole "$probe"'
case " $* " in *" -DZT_"*) exec gcc -m32 "$@";; esac
echo "error: out of memory" >&2
exit 1')
line_of() { grep -n "^void $1(.*)\$" "$root/lib/zarntest.c" | cut -d: -f1; }
# holds SECTION: the build this stand-in was given holds that section.
holds='d=; for a in "$@"; do case $a in -D*) d="$d $a";; esac; done
holds() { gcc -m32 -E $d zarntest.c | grep -qx "void $1(void)"; }'
pairf=$(fake pairf "$probe
$holds"'
if holds float_test && holds longlong_test; then
  echo "zarntest.c:'"$(line_of float_test)"':5: error: out of symbol table space" >&2; exit 1
fi
exec gcc -m32 "$@"')
cascade=$(fake cascade "$probe
$holds"'
out=$(gcc -m32 -D__label__=@ "$@" 2>&1) && exit 0
printf "%s\n" "$out" | sed -n "s/^.*zarntest\.c:\([0-9]*\):[0-9]*: error: .*/zarntest.c, line \1: unsupported construct/p" | head -n 1
holds typeof_test && echo "zarntest.c, line '"$(line_of typeof_test)"': syntax error near typeof"
exit 1')
warn=$(fake warn "$probe"'
echo "zarntest.c:'"$(line_of scope_test)"':6: warning: old-style function definition" >&2
gcc -m32 -D__label__=@ "$@" 2>/dev/null && exit 0
echo "warn: fatal: cannot handle labels" >&2
exit 1')
mycc=$(fake mycc 'case " $* " in *" --version "*) echo "mycc 0.9"; exit 0;; esac
out=$(gcc -m32 -funsigned-char -D__MYCC__=1 -D__builtin_types_compatible_p=@ "$@" 2>&1) && exit 0
printf "%s\n" "$out" | sed -n "s/^.*zarntest\.c:\([0-9]*\):[0-9]*: error: \(.*\)/\"zarntest.c\", line \1: error: \2/p"
exit 1')

compat=$(fake compat 'case " $* " in *" --version "*) echo "hangcc 0.3 (GCC-compatible driver)"; exit 0;; esac
exec gcc -m32 -Wno-error=implicit-int -funsigned-char "$@"')

mkdir "$scratch/expected"
cp "$root/expected/zarntest.out" "$root/expected/sections.tsv" "$scratch/expected/"
cat >"$scratch/expected/deviations.json" <<'EOF_JSON'
[{"compiler": "gcc", "section": "struct_assign_test", "expected": "after call: 5 -2",
  "actual": "after call: 5 254", "reason": "a stand-in's plain char is unsigned"}]
EOF_JSON

# What the one run must report for each: its identity, its verdict line and
# the sections that do not match, with their outcomes.
nobuild="typeof_test=does not build local_label_test=does not build"
cat >"$scratch/table" <<EOF_TABLE
first|gcc $(gcc -dumpfullversion)|36 of 38 sections build: 36 match; typeof_test and local_label_test do not build|$nobuild
noline|gcc $(gcc -dumpfullversion)|36 of 38 sections build: 36 match; typeof_test and local_label_test do not build|$nobuild
unsigned|gcc $(gcc -dumpfullversion)|36 of 38 sections build: 33 match, 2 differ, 1 expected deviation; typeof_test and local_label_test do not build|struct_assign_test=expected deviation cast_test=differs longlong_test=differs $nobuild
liar|gcc $(gcc -dumpfullversion)|37 of 38 sections build: 37 match; typeof_test does not build|typeof_test=does not build
whole|gcc $(gcc -dumpfullversion)|38 match; they build in 4 parts, but not together|
pairf|gcc $(gcc -dumpfullversion)|38 match; they build in 2 parts, but not together|
cascade|gcc $(gcc -dumpfullversion)|37 of 38 sections build: 37 match; local_label_test does not build|local_label_test=does not build
warn|gcc $(gcc -dumpfullversion)|37 of 38 sections build: 37 match; local_label_test does not build|local_label_test=does not build
mycc|mycc 0.9|37 of 38 sections build: 34 match, 3 differ; builtin_test does not build|struct_assign_test=differs cast_test=differs longlong_test=differs builtin_test=does not build
compat|hangcc 0.3 (GCC-compatible driver)|35 match, 3 differ|struct_assign_test=differs cast_test=differs longlong_test=differs
EOF_TABLE

configs=(--cc "first=$first" --cc "noline=$noline" --cc "unsigned=$unsigned" --cc "liar=$liar" --cc "whole=$whole" --cc "pairf=$pairf" --cc "cascade=$cascade" --cc "warn=$warn" --cc "mycc=$mycc" --cc "compat=$compat")
for format in text json junit; do
  run 1 "${configs[@]}" --expected-dir "$scratch/expected" --format "$format" --jobs 4
  cp "$scratch/out" "$scratch/report.$format"
done
no_temp_left
valid_report "$scratch/report.json"

n=0
while IFS='|' read -r name identity summary picture; do
  # JSON
  cp "$scratch/report.json" "$scratch/out"
  expect_eq "$(json ".configurations[$n].summary")" "$summary" "$name: summary"
  expect_eq "$(outcomes $n)" "$picture" "$name: outcomes"
  expect_eq "$(json ".configurations[$n].sections | length")" 38 "$name: sections in JSON"
  expect_eq "$(json ".configurations[$n].compiler | .id // .version_line")" "$identity" "$name: identity"
  # Text: the verdict line, and each section that does not match.
  grep -qxF "$name ($scratch/$name) [$identity]: $summary" "$scratch/report.text" ||
    fail "$name: no verdict line in $(cat "$scratch/report.text")"
  for entry in $(echo "$picture" | sed 's/=does not build/=does_not_build/g; s/=expected deviation/=expected_deviation/g'); do
    section=${entry%%=*} outcome=${entry#*=}
    case $outcome in
      does_not_build) line="  section $section: does not build" ;;
      expected_deviation) line="  section $section: expected deviation: a stand-in's plain char is unsigned" ;;
      differs) line="  section $section:" ;;
    esac
    grep -qxF "$line" "$scratch/report.text" || fail "$name: '$line' not in the text report"
  done
  # JUnit: all 38 sections, each failing one with its outcome as its type.
  junit=$(xmllint --xpath "//testsuite[@name='$name']/testcase/*[self::failure or self::error or self::skipped]/../@name" \
            "$scratch/report.junit" 2>/dev/null | sed 's/ name="\([^"]*\)"/\1 /g' || true)
  # Sections that build only apart fail one more case, the build of them all.
  together= cases=38
  case $summary in *"but not together") together=build cases=39 ;; esac
  expect_eq "$(xmllint --xpath "count(//testsuite[@name='$name']/testcase)" "$scratch/report.junit")" $cases "$name: JUnit test cases"
  want="$(echo "$picture" | sed 's/=[a-z ]*\( \|$\)/ /g') $together"
  expect_eq "$(echo $junit)" "$(echo $want)" "$name: JUnit cases that do not pass"
  n=$((n + 1))
done <"$scratch/table"

# The first diagnostic line of each section that does not build, in its own words.
cp "$scratch/report.json" "$scratch/out"
expect_eq "$(json '.configurations[0].sections[] | select(.section == "local_label_test") | .diagnostics.lines[0]')" \
  "zarntest.c, line $(grep -n '__label__' "$root/lib/zarntest.c" | cut -d: -f1): unsupported construct" "first's diagnostic"
expect_eq "$(json '.configurations[1].sections[] | select(.section == "typeof_test") | .diagnostics.lines[0]')" \
  "error: unsupported construct" "noline's diagnostic"
expect_eq "$(json '.configurations[3] | [.runs[].sections | length] | join(" ")')" "37" "liar's run: string_test confirmed and built with the rest"
expect_eq "$(json '.configurations[4] | "\(.verdict) \(.failed) \(.built_apart) \([.runs[].sections | length] | join(" "))"')" \
  "partly built true true 9 10 9 10" "whole's runs, one per part"
expect_eq "$(json '.configurations[5] | "\(.verdict) \(.failed) \([.runs[].sections | length] | join(" "))"')" \
  "partly built true 37 1" "pairf's runs: float_test confirmed alone, but not with the rest"
expect_eq "$(json '.configurations[6] | [.runs[].sections | length] | join(" ")')" "37" "cascade's one run"
expect_in "  | zarntest.c:$(line_of float_test):5: error: out of symbol table space" "$scratch/report.text"
expect_eq "$(xmllint --xpath "string(//testsuite[@name='pairf']/testcase[@name='build']/error/@message)" "$scratch/report.junit")" \
  "the sections build in 2 parts, but not together" "JUnit case of the build of them all"
expect_eq "$(json '[.configurations[7].builds[].blamed[]?] | length')" 0 "warn: sections blamed by a warning"
expect_eq "$(xmllint --xpath "string(//testsuite[@name='mycc']/testcase[@name='builtin_test']/error/@type)" "$scratch/report.junit")" \
  "does not build" "JUnit type of a section that does not build"

# --single-build keeps the old single build: the whole configuration fails.
run 1 --cc "$first" --single-build --format json
expect_eq "$(json '.configurations[0] | "\(.verdict) \(.builds | length) \(.runs | length)"')" "build failed 1 0" "--single-build"
no_temp_left

# Compilers that drop the -D options (young ones that do not know them): a
# partial build holds every section. nodef builds all of it, nodefasm also
# rejects __asm__ ("zarntest.c, line N:", first error only). The run of a
# build without asm_test prints asm_test's lines, and a build without it
# fails on its code: both say that the compiler ignores -D, and no section
# is blamed for the lines of another. liar honours -D and names a line of
# string_test, which its row leaves out: a probe clears it of ignoring -D.
dropd='case " $* " in *" --version "*) echo "nodef 0.2"; exit 0;; esac
args=; for a in "$@"; do case $a in -D*) ;; *) args="$args $a";; esac; done'
nodef=$(fake nodef "$dropd"'
exec gcc -m32 -Wno-error=implicit-int -w $args')
nodefasm=$(fake nodefasm "$dropd"'
out=$(gcc -m32 -Wno-error=implicit-int -w -D__asm__=@ $args 2>&1) && exit 0
printf "%s\n" "$out" | sed -n "s/^.*zarntest\.c:\([0-9]*\):[0-9]*: error: .*/zarntest.c, line \1: unsupported construct/p" | head -n 1
exit 1')
# Runs the matrix $scratch/NAME.tsv for the JSON, TAP and JUnit reports,
# kept as $scratch/NAME.FORMAT; the JSON one, checked against its schema, is
# also left in $scratch/out for json().
run_matrix_formats() {
  local name=$1 format
  for format in json tap junit; do
    run 1 --matrix "$scratch/$name.tsv" --expected-dir "$scratch/expected" --format "$format" --jobs 4
    cp "$scratch/out" "$scratch/$name.$format"
  done
  no_temp_left
  cp "$scratch/$name.json" "$scratch/out"
  valid_report "$scratch/out"
}
printf '%s\t%s\t%s\n' skip "$nodef" skip=asm_test only "$nodef" only=builtin_test >"$scratch/nodef.tsv"
printf '%s\t%s\n' asm "$nodefasm" >>"$scratch/nodef.tsv"
printf '%s\t%s\t%s\n' liar "$liar" skip=string_test >>"$scratch/nodef.tsv"
run_matrix_formats nodef
printed="the compiler ignores -D options: a build without asm_test printed asm_test's lines, so every section was built and run"
expect_eq "$(json '.configurations[0] | "\(.verdict) \(.failed)|\(.summary)"')" \
  "switches ignored true|37 match; 1 section left out; $printed" "nodef --skip asm_test"
expect_eq "$(outcomes 0)" "asm_test=left out" "nodef --skip asm_test: outcomes"
expect_eq "$(json '.configurations[1] | "\(.verdict)|\(.switches_ignored)"')" \
  "switches ignored|${printed//asm_test/string_test}" "nodef --only builtin_test"
expect_eq "$(json '[.configurations[1].sections[] | select(.outcome != "left out") | .section] | join(" ")')" \
  "builtin_test" "nodef --only builtin_test: the one section judged"
summary=$(json '.configurations[2] | "\(.verdict)|\(.summary)"')
case $summary in
  "build failed|build failed; the compiler ignores -D options: a build without asm_test failed at line "[0-9]*" of zarntest.c, which is asm_test's code") ;;
  *) fail "nodefasm: $summary" ;;
esac
expect_eq "$(json '[.configurations[2].sections[] | .outcome] | unique | join(" ")')" "does not build" "nodefasm: outcomes"
expect_eq "$(json '.configurations[3] | "\(.verdict) \(.switches_ignored // "none")|\(.summary)"')" \
  "partly built none|36 of 37 sections build: 36 match; typeof_test does not build; 1 section left out" "liar leaving string_test out"
for name in skip only asm; do
  grep -q "^not ok [0-9]* - $name: switches\$" "$scratch/nodef.tap" || fail "$name: no TAP point for the ignored switches"
  expect_eq "$(xmllint --xpath "string(//testsuite[@name='$name']/testcase[@name='switches']/error/@type)" "$scratch/nodef.junit")" \
    "switches ignored" "$name: JUnit case of the ignored switches"
done
if grep -q "liar: switches" "$scratch/nodef.tap"; then fail "liar: TAP says it ignores -D"; fi

# Compilers that keep only one of several -D options (the first, or the
# last), and reject __typeof__ naming no line. A single -D reaches them, so
# the probe for ignored switches clears them; their builds with several
# switches hold other sections than asked for. Each section is built alone
# instead (one switch each), and the verdict says why: no section is blamed
# for the lines, or the want, of another.
keepd='case " $* " in *" --version "*) echo "onedef 0.1"; exit 0;; esac
args=; kept=; for a in "$@"; do case $a in -D*) '
nottypeof='out=$(gcc -m32 -Wno-error=implicit-int -w -D__typeof__=@ $args $kept 2>&1) && exit 0
echo "error: unsupported construct" >&2; exit 1'
firstd=$(fake firstd "$keepd"'[ -z "$kept" ] && kept=$a;; *) args="$args $a";; esac; done
'"$nottypeof")
lastd=$(fake lastd "$keepd"'kept=$a;; *) args="$args $a";; esac; done
'"$nottypeof")
printf '%s\t%s\t%s\n' first "$firstd" only=string_test,expr_test,typeof_test >"$scratch/onedef.tsv"
printf '%s\t%s\t%s\n' last "$lastd" only=string_test,expr_test >>"$scratch/onedef.tsv"
run_matrix_formats onedef
alone="the compiler drops -D options when given several: a probe given 38 of them did not see them all, so each section was built alone"
expect_eq "$(json '.configurations[0] | "\(.verdict) \(.built_apart)|\(.summary)"')" \
  "partly built false|2 of 3 sections build: 2 match; typeof_test does not build; 35 sections left out; $alone" "first -D only"
expect_eq "$(json '[.configurations[0].sections[] | select(.outcome != "left out") | "\(.section)=\(.outcome)"] | join(" ")')" \
  "string_test=match expr_test=match typeof_test=does not build" "first -D only: outcomes"
expect_eq "$(json '.configurations[1] | "\(.verdict) \(.failed)|\(.summary)"')" \
  "switches ignored true|2 match; 36 sections left out; $alone" "last -D only"
for name in first last; do
  grep -q "^not ok [0-9]* - $name: switches\$" "$scratch/onedef.tap" || fail "$name: no TAP point for the dropped switches"
  expect_eq "$(xmllint --xpath "string(//testsuite[@name='$name']/testcase[@name='switches']/error/@message)" "$scratch/onedef.junit")" \
    "$alone" "$name: JUnit case of the dropped switches"
done
# Its halves need two switches even for one section: they are not built
# (before, the reference's link of two whole programs failed).
run 1 --cc "$firstd" --only string_test --abi-with --format json
expect_eq "$(json '[.configurations[] | .verdict] | join(",")')" "match,build failed,build failed" "first -D only, in halves"
expect_eq "$(json '.configurations[1].sections[0].diagnostics.lines[0]')" \
  "the compiler drops -D options when given several, and a half of the sections it builds needs its own switch besides one for each section left out" \
  "first -D only: why its halves are not built"
no_temp_left
# --single-build makes no build of the sections one by one: the one build
# asked for cannot be made, and the report says why.
run 1 --cc "$firstd" --only string_test,expr_test --single-build --format json
expect_eq "$(json '.configurations[0] | "\(.verdict) \(.builds | length)|\(.sections[0].diagnostics.lines[0])"')" \
  "build failed 0|the compiler drops -D options when given several, and the build asked for needs 2 of them" \
  "first -D only, --single-build"
no_temp_left
