add_test(NAME expected_data COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/program/expected_data.sh ${PROJECT_SOURCE_DIR})
