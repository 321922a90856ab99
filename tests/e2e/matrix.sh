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
