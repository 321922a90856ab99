# zarncheck over the wide matrix (expected/wide-matrix.tsv: every gcc and
# clang version that the distribution ships for i386): every gcc matches,
# and every clang version, each at every level, differs by exactly the
# listed __alignof__(func) deviation, which its version range covers.
source "$(dirname "$0")/common.sh"

matrix=$root/expected/wide-matrix.tsv
for cc in $(awk -F'\t' '!/^#/ && NF { split($2, w, " "); print w[1] }' "$matrix" | sort -u); do
  command -v "$cc" >/dev/null || fail "$cc is not installed (scripts/setup.sh --wide-matrix installs it)"
done

run 0 --matrix "$matrix" --format json
valid_report "$scratch/out"
rows=$(grep -cv '^#' "$matrix")
expect_eq "$(json '.configurations | length')" "$rows" "configurations checked"
expect_eq "$(json '[.configurations[].compiler.id | split(".")[0]] | unique | join(", ")')" \
  "clang 13, clang 14, clang 15, clang 16, clang 19, gcc 11, gcc 12" "compiler versions met"
expect_eq "$(json '[.configurations[] | select((.compiler.id | startswith("gcc ")) and .verdict != "match") | .name] | join(" ")')" \
  "" "gcc configurations that do not match"
expect_eq "$(json '[.configurations[] | select(.compiler.id | startswith("clang "))
                    | select(.verdict != "expected deviation"
                             or ([.sections[] | select(.outcome != "match") | [.section, .outcome]]
                                 != [["sizeof_test", "expected deviation"]]))
                    | .name] | join(" ")')" \
  "" "clang configurations without exactly the listed deviation"
expect_eq "$(json '[.configurations[].stale_deviations[]] | length')" 0 "stale deviations"
no_temp_left
