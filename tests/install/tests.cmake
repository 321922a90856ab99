# The installed package (cpack's .deb and .tar.gz) with the source tree out
# of reach. Skipped (77) where no mount namespace can be had.
add_test(NAME install_package
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install/install.sh ${ZARNCHECK_BIN} ${PROJECT_SOURCE_DIR}
                 ${PROJECT_BINARY_DIR})
set_tests_properties(install_package PROPERTIES LABELS install TIMEOUT 180 SKIP_RETURN_CODE 77)
