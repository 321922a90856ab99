# Programs that crash, flood their output or exit non-zero are reported as
# such, with the section where they stopped, and the lines printed before
# the end are kept (they reach zarncheck through the pseudo-terminal).
source "$(dirname "$0")/common.sh"

# "continue" miscompiled into a store through a null pointer: loop_test
# crashes after its first three lines, expr_test before it is complete.
crashcc=$(fake crashcc 'exec gcc -m32 "-Dcontinue=*(volatile int *)0 = 0" "$@"')
run 1 --cc "$crashcc" --only expr_test,loop_test --format json
expect_eq "$(json '.configurations[0] | "\(.verdict) \(.runs[0].signal)"')" "crashed 11" crash
expect_eq "$(json '[.configurations[0].sections[] | select(.outcome != "left out") | "\(.section)=\(.outcome)"] | join(" ")')" \
  "expr_test=match loop_test=crashed" "outcomes of the crash"
expect_eq "$(json '.configurations[0].sections[] | select(.section == "loop_test") | .stop | "\(.line_in_section) \(.signal)"')" \
  "4 11" "where loop_test stopped"
expect_eq "$(json '.configurations[0].runs[0].used_pty')" true used_pty
valid_report "$scratch/out"
no_temp_left

run 1 --cc "$crashcc" --only expr_test,loop_test
expect_in "crashed with signal 11 (SIGSEGV) in section loop_test" "$scratch/out"

# --keep leaves the build where it says.
run 1 --cc "$crashcc" --only loop_test --keep
kept=$(sed -n 's/^zarncheck: kept the build of .* in \(.*\) (built with -DZT_ONLY_loop_test)$/\1/p' "$scratch/err")
[ -x "$kept/zarntest" ] && [ -f "$kept/zarntest.c" ] || fail "--keep: no build in '$kept'"
rm -rf "$kept"
# It also leaves the builds of parts, each with the sections built there: a
# compiler that rejects typeof without naming a line is built in parts.
noline=$(fake noline 'case " $* " in *" -E "*|*" --version "*) exec gcc -m32 "$@";; esac
gcc -m32 -D__typeof__=@ "$@" 2>/dev/null && exit 0
echo "error: unsupported construct" >&2
exit 1')
run 1 --cc "$noline" --only string_test,typeof_test --keep
parts=$(sed -n 's/^zarncheck: kept the build of .* with only \(.*\) in \(.*\) (built with -DZT_ONLY_\1)$/\1=\2/p' "$scratch/err")
built=$(printf '%s\n' "$parts" | sed -n 's/^string_test=//p')
[ -x "$built/zarntest" ] || fail "--keep: no part build of string_test in: $(cat "$scratch/err")"
printf '%s\n' "$parts" | grep -q '^typeof_test=' || fail "--keep: the failed part build is not kept: $(cat "$scratch/err")"
for dir in $(printf '%s\n' "$parts" | sed 's/^[^=]*=//') $(sed -n 's/^zarncheck: kept the build of [^ ]* in \(.*\) (built with .*)$/\1/p' "$scratch/err"); do
  rm -rf "$dir"
done

# Run under --exec wrappers: one that exits 7 after the program, one (yes)
# that prints without end and is cut at the output cap.
exit7=$(fake exit7 '"$@"; exit 7')
run 1 --only string_test --exec "$exit7" --format json
expect_eq "$(json '.configurations[0] | "\(.verdict) \(.runs[0].exit_status) \(.summary)"')" \
  "crashed 7 exited with status 7; 1 match; 37 sections left out" "exit 7"
# One whose program ends with status 0 after typedef_test (as an early
# return from main would): the sections after it are not reached, not all
# differing.
last=$(awk -F'\t' '$1 == "typedef_test" { print $2 + $3 - 1 }' "$root/expected/sections.tsv")
exit0=$(fake exit0 '"$@" | head -n '"$last"'; exit 0')
run 1 --exec "$exit0" --format json --single-build
expect_eq "$(json '.configurations[0] | "\(.verdict) \(.summary)"')" \
  "crashed exited with status 0 between typedef_test and struct_test; 11 match, 26 not reached" "ended early with status 0"
expect_eq "$(json '.configurations[0].sections[] | select(.stop) | "\(.section) \(.stop.after_section)"')" \
  "struct_test typedef_test" "where the early end came"
valid_report "$scratch/out"
run 1 --exec "$exit0" --single-build
expect_in "section struct_test: exited with status 0 after the last line of typedef_test, before line 1 of struct_test" "$scratch/out"
# A crash does not hide the sections after it: they run again, without the
# section that crashed, and a later fault shows in the same check. This
# stand-in crashes at the start of longlong_test and gets builtin_test's
# constant detection wrong.
crashlater=$(fake crashlater 'for a; do case $a in *.c) sed -i "/^void longlong_test(void)\$/,/^{/ s/^{/{ *(volatile int *)0 = 0;/" "$a";; esac; done
exec gcc -m32 -Wno-error=implicit-int "-D__builtin_constant_p(x)=0" "$@"')
run 1 --cc "$crashlater" --format json
expect_eq "$(outcomes)" "longlong_test=crashed builtin_test=differs" "outcomes past a crash"
expect_eq "$(json '.configurations[0] | "\(.verdict) \(.runs | length) \(.runs[1].after_stop_in) \(.runs[1].sections[0])"')" \
  "crashed 2 longlong_test stdarg_test" "the later run"
valid_report "$scratch/out"
run 1 --cc "$crashlater"
expect_in "later run: longlong_test crashed, so the 10 sections after it ran without it and the sections before it: stdarg_test to builtin_test" "$scratch/out"
expect_in "crashed with signal 11 (SIGSEGV) between float_test and longlong_test; 36 match, 1 differs" "$scratch/out"
# --single-build keeps the one run: the sections after the crash are not reached.
run 1 --cc "$crashlater" --format json --single-build
expect_eq "$(json '[.configurations[0].sections[] | select(.outcome == "not reached")] | length')" 10 "not reached with --single-build"
no_temp_left

run 1 --only string_test --exec yes --format json
expect_eq "$(json '.configurations[0].runs[0] | "\(.end) \(.output_limit > 0)"')" "output cut true" flood
valid_report "$scratch/out"
no_temp_left

# Lines printed beyond the expected ones, outside any section's own lines:
# typedef_test printing its last line twice is typedef_test's fault, not
# that of struct_test after it; a destructor's line after the last section
# and a run wrapper's banner before the first are said to stand there.
twice=$(fake twice 'for a; do case $a in *.c) sed -i "s/printf(\"mytype2=%d\\\\n\", mytype2);/&&/" "$a";; esac; done
exec gcc -m32 "$@"')
run 1 --cc "$twice" --only typedef_test,struct_test --format json
expect_eq "$(json '[.configurations[0].sections[] | select(.outcome != "left out") | "\(.section)=\(.outcome)"] | join(" ")')" \
  "typedef_test=differs struct_test=match" "a repeated last line"
typedef_last=$(awk -F'\t' '$1 == "typedef_test" { print $2 + $3 - 1 }' "$root/expected/sections.tsv")
typedef_count=$(awk -F'\t' '$1 == "typedef_test" { print $3 }' "$root/expected/sections.tsv")
expect_eq "$(json '.configurations[0].sections[] | select(.diff) | .diff[0]')" \
  "@@ -$((typedef_last - 1)),2 +$((typedef_count - 1)),3 @@ after the last line of typedef_test" "hunk of a repeated last line"
bye=$(fake bye 'for a; do case $a in *.c) echo "__attribute__((destructor)) static void bye(void) { puts(\"bye\"); }" >>"$a";; esac; done
exec gcc -m32 "$@"')
run 1 --cc "$bye" --only string_test,expr_test
expr_last=$(awk -F'\t' '$1 == "expr_test" { print $2 + $3 - 1 }' "$root/expected/sections.tsv")
expect_in "@@ -$((expr_last - 1)),2 +$((expr_last - 1)),3 @@ after the last line of expr_test" "$scratch/out"
banner=$(fake banner 'echo "emu: starting"; exec "$@"')
run 1 --only string_test,expr_test --exec "$banner"
expect_in "@@ -1,2 +1,3 @@ before line 1 of string_test" "$scratch/out"
no_temp_left
