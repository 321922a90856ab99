add_test(NAME expected_data COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/program/expected_data.sh ${PROJECT_SOURCE_DIR})

# The C program built with gcc -m32: every section alone against its slice of
# the expected transcript, and the whole program at -O0 and -O2.
add_test(NAME program_sections_gcc_alone
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/program/sections.sh
                 -r ${PROJECT_SOURCE_DIR} -c "gcc -m32" -m single)
add_test(NAME program_sections_gcc_full
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/program/sections.sh
                 -r ${PROJECT_SOURCE_DIR} -c "gcc -m32" -m full -l "-O0 -O2")
set_tests_properties(program_sections_gcc_alone program_sections_gcc_full
                     PROPERTIES LABELS program)
