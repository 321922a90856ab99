add_test(NAME expected_data COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/program/expected_data.sh ${PROJECT_SOURCE_DIR})

# The C program built with gcc -m32: every section alone against its slice of
# the expected transcript, and the whole program at -O0 and -O2.
add_test(NAME program_sections_gcc_alone
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/program/sections.sh
                 -r ${PROJECT_SOURCE_DIR} -c "gcc -m32 -Wno-error=implicit-int" -m single)
add_test(NAME program_sections_gcc_full
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/program/sections.sh
                 -r ${PROJECT_SOURCE_DIR} -c "gcc -m32 -Wno-error=implicit-int" -m full -l "-O0 -O2")
set_tests_properties(program_sections_gcc_alone program_sections_gcc_full
                     PROPERTIES LABELS program)

# The reference matrix, the checking tools and the process conditions; each
# builds the program in a temporary copy of lib/.
add_test(NAME program_matrix
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/program/matrix.sh ${PROJECT_SOURCE_DIR})
add_test(NAME program_matrix_selftest
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/program/matrix_selftest.sh ${PROJECT_SOURCE_DIR})
foreach(tool ubsan-gcc ubsan-clang asan-gcc asan-clang memcheck)
  add_test(NAME program_${tool}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/program/sanitizers.sh ${PROJECT_SOURCE_DIR} ${tool})
  set_tests_properties(program_${tool} PROPERTIES SKIP_RETURN_CODE 77)
endforeach()
add_test(NAME program_process
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/program/process.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(program_matrix program_matrix_selftest program_process
  program_ubsan-gcc program_ubsan-clang program_asan-gcc program_asan-clang program_memcheck
  PROPERTIES LABELS program TIMEOUT 600)

# The functions that no section calls, and the number of the directive that
# gives the source file its real line numbers back after the macro section.
add_test(NAME program_uncalled_functions
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/program/uncalled_functions.sh ${PROJECT_SOURCE_DIR})
add_test(NAME program_line_control
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/program/line_control.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(program_uncalled_functions program_line_control
  PROPERTIES LABELS program)

# The program in two halves (callees and callers), built by different
# reference compilers and levels and linked into one.
add_test(NAME program_abi_halves
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/program/abi_halves.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(program_abi_halves PROPERTIES LABELS program)

# The wide matrix (expected/wide-matrix.tsv): every gcc and clang version of
# the distribution, installed by scripts/setup.sh --wide-matrix, which
# scripts/test runs.
add_test(NAME program_wide_matrix
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/program/matrix.sh
          --matrix ${PROJECT_SOURCE_DIR}/expected/wide-matrix.tsv ${PROJECT_SOURCE_DIR})
set_tests_properties(program_wide_matrix PROPERTIES LABELS wide-matrix TIMEOUT 600)

# What a young compiler or a small C library may lack: the program calls
# only the C library functions that README lists, builds and matches against
# a C library without clock (simulated by renaming it, so that a call of it
# would not link), and matches with volatile dropped, without the attribute
# of ZT_OPAQUE and without the basic asm statement.
add_test(NAME program_c_library
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/program/c_library.sh ${PROJECT_SOURCE_DIR})
add_test(NAME program_without_clock
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/program/sections.sh -r ${PROJECT_SOURCE_DIR}
                 -c "gcc -m32 -Wno-error=implicit-int -Dclock=zt_libc_without_clock" -m all)
set_tests_properties(program_c_library program_without_clock PROPERTIES LABELS program)
# A compiler that predefines __GNUC__ but has no __has_attribute.
add_test(NAME program_without_has_attribute
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/program/sections.sh -r ${PROJECT_SOURCE_DIR}
                 -c "gcc -m32 -Wno-error=implicit-int -U__has_attribute" -m full -l "-O0 -O2")
set_tests_properties(program_without_has_attribute PROPERTIES LABELS program)
foreach(switch volatile= ZT_OPAQUE= ZT_NO_BASIC_ASM)
  string(REGEX REPLACE "=$" "" name ${switch})
  add_test(NAME program_without_${name}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/program/sections.sh -r ${PROJECT_SOURCE_DIR}
                   -c "gcc -m32 -Wno-error=implicit-int -D${switch}" -m full -l "-O0 -O2")
  set_tests_properties(program_without_${name} PROPERTIES LABELS program)
endforeach()

# The warnings of gcc -Wall, gcc -std=c89 -pedantic and clang -Wall are the
# listed ones (tests/program/expected-warnings.txt), no more and no fewer.
add_test(NAME program_warnings
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/program/warnings.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(program_warnings PROPERTIES LABELS program)
