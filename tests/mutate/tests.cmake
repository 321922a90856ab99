# Command-line checks of zarncheck mutate: bad usage and input exit with
# status 2 and a message; --help tells the operators.
set(MUTATE_FIXTURE ${CMAKE_CURRENT_SOURCE_DIR}/mutate/fixture)
set(MUTATE_ON_FIXTURE --lib ${MUTATE_FIXTURE} --expected ${MUTATE_FIXTURE}/zarntest.out
    --sections ${MUTATE_FIXTURE}/sections.tsv)

# name, expected message, then the arguments after "zarncheck mutate".
function(mutate_bad_usage name message)
  add_test(NAME mutate_usage_${name}
           COMMAND sh -c "\"$0\" mutate \"$@\" 2>&1; test $? -eq 2" ${ZARNCHECK_BIN} ${ARGN})
  set_tests_properties(mutate_usage_${name} PROPERTIES PASS_REGULAR_EXPRESSION "${message}" LABELS mutate)
endfunction()

mutate_bad_usage(shard_out_of_range "K/N" --shard 5/4 ${MUTATE_ON_FIXTURE})
mutate_bad_usage(unknown_operator "unknown operator .bogus." --operators bogus ${MUTATE_ON_FIXTURE})
mutate_bad_usage(unknown_section "unknown section" --only nosuch_test ${MUTATE_ON_FIXTURE})
mutate_bad_usage(unknown_mutant "no mutant nosuch:0:add-sub:subl" --mutant nosuch:0:add-sub:subl ${MUTATE_ON_FIXTURE})
mutate_bad_usage(merge_not_a_report "not JSON" --merge ${MUTATE_FIXTURE}/zarntest.c)
mutate_bad_usage(missing_lib "no zarntest.c" --lib ${CMAKE_CURRENT_SOURCE_DIR}/mutate
                 --expected ${MUTATE_FIXTURE}/zarntest.out --sections ${MUTATE_FIXTURE}/sections.tsv)
mutate_bad_usage(bad_equivalents "equivalent mutants" --equivalents ${MUTATE_FIXTURE}/missing.tsv ${MUTATE_ON_FIXTURE})
# Both would read as an empty list, which counts every listed mutant as a survivor.
mutate_bad_usage(equivalents_directory "equivalent mutants .*: it is a directory" --equivalents ${MUTATE_FIXTURE} ${MUTATE_ON_FIXTURE})
# A row without a proof from the code (here one from the printed values).
mutate_bad_usage(equivalents_unproven_row "unproven-row.tsv:2: .printed-values. is no proof.*a survivor"
                 --equivalents ${CMAKE_CURRENT_SOURCE_DIR}/mutate/unproven-row.tsv ${MUTATE_ON_FIXTURE})
mutate_bad_usage(equivalents_empty_name "--equivalents: an empty file name" --equivalents= ${MUTATE_ON_FIXTURE})
mutate_bad_usage(output_nowhere "cannot write the report to .*no directory" --format html -o ${CMAKE_CURRENT_BINARY_DIR}/no/such/dir/mutants.html ${MUTATE_ON_FIXTURE})

# A job of a plan runs only on the program, list and tool it was planned with.
mutate_bad_usage(plan_digests_differ "this job of a plan does not run: other zarntest.c .*, the equivalent-mutant list .*, zarncheck's version"
                 --plan-digests program=0,equivalents=0,tool=0 ${MUTATE_ON_FIXTURE})
mutate_bad_usage(plan_digests_malformed "--plan-digests wants program=SHA256" --plan-digests program=0,tool ${MUTATE_ON_FIXTURE})
mutate_bad_usage(plan_of_a_wrapped_row "runs under a wrapper .exec=."
                 --matrix ${CMAKE_CURRENT_SOURCE_DIR}/mutate/wrapped-matrix.tsv ${MUTATE_ON_FIXTURE})

add_test(NAME mutate_help COMMAND ${ZARNCHECK_BIN} mutate --help)
set_tests_properties(mutate_help PROPERTIES PASS_REGULAR_EXPRESSION "cond-negate.*x87-pop.*Exit status" LABELS mutate)

# One mutant through the command line, the JSON written and merged back.
add_test(NAME mutate_json_merge
         COMMAND sh -c "\"$0\" mutate --format json --mutant twice:5:add-sub:subl \"$@\" > mutate-part.json && \"$0\" mutate --merge mutate-part.json"
                 ${ZARNCHECK_BIN} ${MUTATE_ON_FIXTURE})
set_tests_properties(mutate_json_merge PROPERTIES PASS_REGULAR_EXPRESSION "mutation score 100.0%" LABELS mutate)

# The default compiler works on a gcc that rejects implicit int (gcc 14).
add_test(NAME mutate_default_on_strict_gcc
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/mutate/strict_gcc.sh ${ZARNCHECK_BIN} ${PROJECT_SOURCE_DIR})
set_tests_properties(mutate_default_on_strict_gcc PROPERTIES LABELS mutate)

# A whole-matrix plan run by GNU parallel over ssh on two logins of this
# machine (an sshd of the test's own on a loopback port), merged and held
# against the same campaigns run here unsharded; a lost job rerun alone.
add_test(NAME mutate_parallel_ssh
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/mutate/parallel_ssh.sh ${ZARNCHECK_BIN} ${PROJECT_SOURCE_DIR}
                 ${PROJECT_BINARY_DIR})
set_tests_properties(mutate_parallel_ssh PROPERTIES LABELS mutate TIMEOUT 180)

# Every row of the equivalent-mutant list still applies to the program (a
# row that the program's changes made stale fails here, not only in a whole
# campaign).
add_test(NAME mutate_equivalents_apply
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/mutate/equivalents_apply.sh ${ZARNCHECK_BIN} ${PROJECT_SOURCE_DIR})
set_tests_properties(mutate_equivalents_apply PROPERTIES LABELS mutate TIMEOUT 300)
