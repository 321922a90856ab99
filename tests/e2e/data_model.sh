# A compiler that makes plain char unsigned differs exactly in the sections
# whose lines depend on the sign of char, and nowhere else.
source "$(dirname "$0")/common.sh"

ucc=$(fake ucc 'exec gcc -m32 -funsigned-char "$@"')
run 1 --cc "$ucc" --format json
expect_eq "$(json '.configurations[0].verdict')" differs verdict
expect_eq "$(outcomes)" "struct_assign_test=differs cast_test=differs longlong_test=differs" "differing sections"
expect_eq "$(json '.configurations[0].compiler.id')" "gcc $(gcc -dumpfullversion)" "compiler id"
no_temp_left

# Left out, the same sections leave nothing to differ.
run 0 --cc "$ucc" --skip struct_assign_test,cast_test --skip longlong_test
no_temp_left
