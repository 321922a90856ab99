# A program that loops for ever is killed after --timeout with its whole
# process group, and the section where it stopped is reported.
source "$(dirname "$0")/common.sh"

# "break" miscompiled as "continue": the fourth loop of loop_test never ends.
hangcc=$(fake hangcc 'exec gcc -m32 -Dbreak=continue "$@"')
# The wrapper leaves a sleeping grandchild in the group and notes the group.
wrapper=$(fake group-wrapper "echo \$\$ > '$scratch/pgid'; sleep 300 & exec \"\$@\"")
run 1 --cc "$hangcc" --only expr_test,loop_test --exec "$wrapper" --timeout 0.5 --format json
expect_eq "$(json '[.configurations[0].sections[] | select(.outcome != "left out") | "\(.section)=\(.outcome)"] | join(" ")')" \
  "expr_test=match loop_test=timed out" hang
valid_report "$scratch/out"
pgid=$(cat "$scratch/pgid")
left=$(alive_in_group "$pgid")
[ -z "$left" ] || fail "still running in process group $pgid: $left"
no_temp_left

# A compiler that hangs is stopped by --build-timeout.
slowcc=$(fake slowcc 'exec sleep 300')
run 1 --cc "$slowcc" --only string_test --build-timeout 0.5 --format json
expect_eq "$(json '.configurations[0].verdict')" "build failed" verdict
expect_eq "$(json '.configurations[0].builds[0].failure')" "timed out after 0.5 s" "build failure"
expect_eq "$(json '.configurations[0].sections[0].diagnostics.lines[0]')" "timed out after 0.5 s" diagnostics
no_temp_left
