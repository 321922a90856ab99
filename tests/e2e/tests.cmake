# End-to-end tests of zarncheck: fault fixtures (stand-in compilers and
# wrappers) are made by each script in a scratch directory.
foreach(script data_model run_failures hang build_failures bad_input interrupt matrix)
  add_test(NAME e2e_${script}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/${script}.sh ${ZARNCHECK_BIN} ${PROJECT_SOURCE_DIR})
  # The timeout only guards against a hang; every script takes seconds.
  set_tests_properties(e2e_${script} PROPERTIES LABELS e2e TIMEOUT 60)
endforeach()
