# The HTML pages in headless Chromium (installed by scripts/setup.sh
# --browser, which scripts/test runs): what the browser rendered, with the
# network off. Without Chromium they are skipped.
find_program(PYTHON3 python3)
foreach(script matrix_page mutation_page hostile_text)
  add_test(NAME browser_${script}
           COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/browser/${script}.py ${ZARNCHECK_BIN} ${PROJECT_SOURCE_DIR})
  # The timeout only guards against a hang; each takes seconds.
  set_tests_properties(browser_${script} PROPERTIES LABELS browser SKIP_RETURN_CODE 77 TIMEOUT 120)
endforeach()
