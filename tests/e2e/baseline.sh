# --baseline: a run held against the JSON report of an earlier one. The
# stand-ins are wrappers that change lines of the program's output:
#   the baseline breaks string_test, scope_test and funcptr_test;
#   now string_test is fixed, scope_test fails otherwise, funcptr_test
#   fails as it did, and forward_test newly fails; a configuration that
#   the baseline lacks counts as new.
source "$(dirname "$0")/common.sh"

# wrapper NAME SED-SCRIPT: runs the program with its output edited.
wrapper() { fake "$1" "\"\$@\" | sed -e '$2'"; }
before=$(wrapper before 's/^fib=3524578$/fib=1/; s/^g3=3$/g3=X/; s/^funcptr:$/funcptr?/')
now=$(wrapper now 's/^g3=3$/g3=Y/; s/^funcptr:$/funcptr?/; s/^forward:$/forward?/')
same=$(wrapper same 's/^g3=3$/g3=X/; s/^funcptr:$/funcptr?/')
only=(--only string_test,scope_test,forward_test,funcptr_test)

run 1 --cc "cc=gcc -m32 -Wno-error=implicit-int" "${only[@]}" --exec "$before" --format json
cp "$scratch/out" "$scratch/baseline.json"

# Each group right, in every report; the new failure fails the run.
run 1 --cc "cc=gcc -m32 -Wno-error=implicit-int" --cc "new=gcc -m32 -Wno-error=implicit-int" "${only[@]}" \
  --exec "$now" --baseline "$scratch/baseline.json" --json "$scratch/now.json" --tap "$scratch/now.tap" \
  --junit "$scratch/now.xml" --markdown "$scratch/now.md"
valid_report "$scratch/now.json"
group() { jq -r --arg g "$1" '[.baseline[$g][] | "\(.configuration):\(.section)=\(.outcome)/\(.was // "-")"] | join(" ")' "$scratch/now.json"; }
expect_eq "$(group newly_failing)" "cc:forward_test=differs/match new:scope_test=differs/- new:forward_test=differs/- new:funcptr_test=differs/-" "newly failing"
expect_eq "$(group newly_fixed)" "cc:string_test=match/differs" "newly fixed"
expect_eq "$(group still_failing)" "cc:funcptr_test=differs/differs" "still failing"
expect_eq "$(group changed)" "cc:scope_test=differs/differs" "changed"
expect_eq "$(jq .exit_status "$scratch/now.json")" 1 "JSON exit status"
expect_in "against the baseline $scratch/baseline.json: 4 newly failing, 1 newly fixed, 1 still failing, 1 changed" "$scratch/out"
expect_in "  newly failing: cc: forward_test (differs; was match)" "$scratch/out"
expect_in "  newly failing: new: scope_test (differs; not in the baseline)" "$scratch/out"
expect_in "  changed: cc: scope_test (differs; was differs, otherwise)" "$scratch/out"
expect_in "  newly fixed: cc: string_test (match; was differs)" "$scratch/out"
expect_in "  still failing: cc: funcptr_test (differs)" "$scratch/out"
tail -n 1 "$scratch/out" | grep -qF "; against the baseline: 4 newly failing, 1 newly fixed, 1 still failing, 1 changed" ||
  fail "closing line: $(tail -n 1 "$scratch/out")"
expect_in "not ok 6 - cc: funcptr_test # TODO still failing, as in the baseline: line 111: expected \"funcptr:\", got \"funcptr?\"" "$scratch/now.tap"
expect_eq "$(xmllint --xpath "string(//testsuite[@name='cc']/testcase[@name='funcptr_test']/skipped/@message)" "$scratch/now.xml")" \
  'still failing, as in the baseline: line 111: expected "funcptr:", got "funcptr?"' "JUnit: still failing"
expect_eq "$(xmllint --xpath "count(//testsuite[@name='cc']/testcase[@name='scope_test']/failure)" "$scratch/now.xml")" 1 \
  "JUnit: changed"
expect_in "- changed: cc: scope\_test (differs; was differs, otherwise)" "$scratch/now.md"
run 1 --cc "cc=gcc -m32 -Wno-error=implicit-int" "${only[@]}" --exec "$now" --baseline "$scratch/baseline.json" --format html
expect_in '<h2 id="baseline">Against the baseline' "$scratch/out"
expect_in "<li>1 changed: cc: scope_test (differs)</li>" "$scratch/out"

# Only what was failing already, the same way: the run passes, and so do
# prove and the JUnit cases.
run 0 --cc "cc=gcc -m32 -Wno-error=implicit-int" "${only[@]}" --exec "$same" --baseline "$scratch/baseline.json" \
  --tap "$scratch/same.tap" --junit "$scratch/same.xml"
expect_in "against the baseline $scratch/baseline.json: 0 newly failing, 1 newly fixed, 2 still failing, 0 changed" "$scratch/out"
prove --exec cat "$scratch/same.tap" >"$scratch/prove" 2>&1 || fail "prove on known failures: $(cat "$scratch/prove")"
expect_eq "$(xmllint --xpath "count(//failure | //error)" "$scratch/same.xml")" 0 "JUnit failures of known failures"
# Without the baseline the same run fails.
run 1 --cc "cc=gcc -m32 -Wno-error=implicit-int" "${only[@]}" --exec "$same"

# A run that fails with no section to blame (it exits 3 after its last
# line) fails the same way against a baseline that has it: known.
exit3=$(fake exit3 '"$@"; exit 3')
run 1 --cc "cc=gcc -m32 -Wno-error=implicit-int" --only string_test --exec "$exit3" --format json
cp "$scratch/out" "$scratch/exit3.json"
run 0 --cc "cc=gcc -m32 -Wno-error=implicit-int" --only string_test --exec "$exit3" --baseline "$scratch/exit3.json" \
  --tap "$scratch/exit3.tap"
expect_in "  still failing: cc (crashed)" "$scratch/out"
expect_in "not ok 39 - cc: exit # TODO still failing, as in the baseline" "$scratch/exit3.tap"

# A baseline that is no report is bad input, before anything runs.
run 2 --only string_test --baseline "$scratch/same.tap"
expect_in "--baseline $scratch/same.tap: not a zarncheck JSON report" "$scratch/err"
run 2 --only string_test --baseline "$scratch/none.json"
expect_in "--baseline $scratch/none.json: cannot read it" "$scratch/err"
# Nor may a report overwrite it.
run 2 --only string_test --baseline "$scratch/baseline.json" --json "$scratch/baseline.json"
expect_in "cannot write the json report to $scratch/baseline.json" "$scratch/err"
no_temp_left
