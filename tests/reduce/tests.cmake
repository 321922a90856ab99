# zarncheck reduce on a small fixture program with stand-in faulty
# compilers (C-Vise, from scripts/setup.sh --reduce). Each scenario takes
# seconds; they run in parallel, and are skipped without C-Vise.
foreach(scenario wrong-line build-failure gnu-extension crash mixed stops usage hang)
  add_test(NAME reduce_${scenario}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/reduce/reduce.sh ${ZARNCHECK_BIN} ${PROJECT_SOURCE_DIR} ${scenario})
  set_tests_properties(reduce_${scenario} PROPERTIES LABELS reduce TIMEOUT 120 SKIP_RETURN_CODE 77)
endforeach()
