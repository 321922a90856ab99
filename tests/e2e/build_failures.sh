# A compiler that fails is reported with its status and the tail of its
# diagnostics while the other configurations go on; one that cannot be
# started at all is bad input.
source "$(dirname "$0")/common.sh"

failcc=$(fake failcc 'echo "zarntest.c:1: error: first of many" >&2
for i in $(seq 40); do echo "zarntest.c:$i: note: noise" >&2; done
echo "zarntest.c:99: error: the last words" >&2
exit 3')
run 1 --cc "$failcc" --cc 'gcc -m32' --only string_test --format json
expect_eq "$(json '.configurations[0] | "\(.verdict) \(.build_status)"')" "build failed 3" "failing compiler"
tail=$(json '.configurations[0].build_diagnostics_tail')
[[ $tail == *"the last words" && $tail != *"first of many"* ]] || fail "diagnostics tail: $tail"
expect_eq "$(json '.configurations[1].verdict')" match "the other configuration"

run 1 --cc "$failcc" --only string_test
expect_in "build failed (exit status 3)" "$scratch/out"
expect_in "the last words" "$scratch/out"

# A relative compiler path means the caller's directory, not the build's.
(cd "$scratch" && run 1 --cc ./failcc --only string_test)
expect_in "build failed (exit status 3)" "$scratch/out"

# $CC is the default compiler.
CC="$failcc" run 1 --only string_test --format json
expect_eq "$(json '.configurations[0].name')" "$failcc" "name of the \$CC configuration"

# Exit 0 without an executable is a failed build too.
nothingcc=$(fake nothingcc 'exit 0')
run 1 --cc "$nothingcc" --only string_test
expect_in "made no zarntest" "$scratch/out"
no_temp_left
