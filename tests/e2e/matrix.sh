# The reference matrix passes: every configuration prints the expected
# transcript or only its listed deviations.
source "$(dirname "$0")/common.sh"

run 0 --matrix --format json
rows=$(grep -cv '^#' "$root/expected/reference-matrix.tsv")
expect_eq "$(json '.configurations | length')" "$rows" "configurations checked"
expect_eq "$(json '[.configurations[] | select(.verdict != "match" and .verdict != "expected deviation") | .name] | join(" ")')" "" "failing configurations"
no_temp_left

# The same as JUnit in a file, standard output left empty.
run 0 --matrix --format junit --output "$scratch/matrix.xml"
[ ! -s "$scratch/out" ] || fail "report on standard output despite --output"
expect_in "<testsuite" "$scratch/matrix.xml"

# Three configurations that share a build failure and a diff: the text and
# HTML reports show each once, under the first, naming the other two; JSON
# keeps an entry for each configuration and section.
samecc=$(fake samecc 'case " $* " in *" -E "*|*" --version "*) exec gcc -m32 "$@";; esac
out=$(gcc -m32 -Wno-error=implicit-int -D__label__=@ "-D__builtin_constant_p(x)=0" "$@" 2>&1) && exit 0
printf "%s\n" "$out" | sed -n "s/^.*zarntest\.c:\([0-9]*\):[0-9]*: error: .*/zarntest.c, line \1: syntax error/p" | head -n 1
exit 1')
same=(--cc "O0=$samecc -O0" --cc "O1=$samecc -O1" --cc "O2=$samecc -O2" --only string_test,local_label_test,builtin_test)
run 1 "${same[@]}"
expect_eq "$(grep -c 'syntax error' "$scratch/out")" 1 "the shared diagnostics, quoted once"
expect_eq "$(grep -c '^    -res = 1$' "$scratch/out")" 2 "the shared diff, shown once"
expect_eq "$(grep -c '^    the same in O1 and O2$' "$scratch/out")" 2 "the configurations that share them"
expect_eq "$(grep -c -e '^  section local_label_test: does not build, the same as in O0$' -e '^  section builtin_test: differs, the same as in O0$' "$scratch/out")" \
  4 "the others point to the first"
expect_eq "$(grep -c 'verdict\|^O[012] (' "$scratch/out")" 3 "a verdict line each"
run 1 "${same[@]}" --format html
expect_eq "$(grep -c 'syntax error' "$scratch/out")" 1 "HTML: the shared diagnostics, quoted once"
expect_eq "$(grep -o 'The same in <a href="#c2-s[0-9]*">O1</a>, <a href="#c3-s[0-9]*">O2</a>' "$scratch/out" | wc -l)" 2 "HTML: the names"
expect_eq "$(grep -o 'The same as in <a href="#c1-s[0-9]*">O0</a>' "$scratch/out" | wc -l)" 4 "HTML: the links to the first"
# Builds that fail as a whole with the same diagnostics: quoted once too.
nobuildcc=$(fake nobuildcc 'echo "zarntest.c:5: error: nope" >&2; exit 1')
run 1 --cc "a=$nobuildcc" --cc "b=$nobuildcc -O2" --only string_test,expr_test
expect_eq "$(grep -c 'nope' "$scratch/out")" 1 "a failed build's diagnostics, quoted once"
expect_in "  the same diagnostics as a" "$scratch/out"
run 1 "${same[@]}" --format json
expect_eq "$(json '[.configurations[].sections[] | select(.outcome == "does not build" or .outcome == "differs")] | length')" 6 "JSON: one entry each"
no_temp_left
