# End-to-end tests of zarncheck: fault fixtures (stand-in compilers and
# wrappers) are made by each script in a scratch directory.
foreach(script data_model run_failures hang build_failures bad_input interrupt matrix hostile hostile_env stand_ins codegen_faults hints abi configurations reports baseline)
  add_test(NAME e2e_${script}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/${script}.sh ${ZARNCHECK_BIN} ${PROJECT_SOURCE_DIR})
  # The timeout only guards against a hang; every script takes seconds to
  # half a minute (on two loaded cores, stand_ins and build_failures take longest).
  set_tests_properties(e2e_${script} PROPERTIES LABELS e2e TIMEOUT 180)
endforeach()

# The wide matrix: every gcc and clang of the distribution (scripts/setup.sh
# --wide-matrix installs them). Its own label, so that -L / -LE can pick it.
add_test(NAME e2e_wide_matrix
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/wide_matrix.sh ${ZARNCHECK_BIN} ${PROJECT_SOURCE_DIR})
set_tests_properties(e2e_wide_matrix PROPERTIES LABELS wide-matrix TIMEOUT 600)
add_test(NAME e2e_hints_clang16
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/hints.sh ${ZARNCHECK_BIN} ${PROJECT_SOURCE_DIR} real)
set_tests_properties(e2e_hints_clang16 PROPERTIES LABELS wide-matrix TIMEOUT 60)
