# The reports read by the tools that CI systems use (prove, python3-tap,
# node-tap-parser, PyYAML, xmllint with the JUnit schema of this folder).
add_test(NAME consumers_tap_junit
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/consumers/consumers.sh ${ZARNCHECK_BIN} ${PROJECT_SOURCE_DIR})
set_tests_properties(consumers_tap_junit PROPERTIES LABELS consumers TIMEOUT 180)
