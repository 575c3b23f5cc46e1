# add_wine_test(<name> SOURCES <files...> [LIBRARIES <libs...>])
# One Windows test executable, run under Wine as one CTest test; GoogleTest
# reports its cases inside it.
function(add_wine_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE testsupport ${ARG_LIBRARIES} gtest)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()

# add_wine_test_in_own_prefix(<test> <program> <prefix> [ARGS...])
# A built Windows test program run as a CTest test of its own in a Wine
# prefix of its own (wineprefix-<prefix>), so that the windows and the
# processes it starts meet no other test's: programs run side by side in one
# prefix share its desktop and its server.
function(add_wine_test_in_own_prefix test program prefix)
  set(WINE_PREFIX_BASE ${CMAKE_BINARY_DIR}/wineprefix-${prefix})
  configure_file(${CMAKE_SOURCE_DIR}/tools/wine-run.in ${CMAKE_BINARY_DIR}/wine-run-${prefix} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  add_test(NAME ${test} COMMAND ${CMAKE_BINARY_DIR}/wine-run-${prefix} $<TARGET_FILE:${program}> ${ARGN})
  set_tests_properties(${test} PROPERTIES TIMEOUT 600)
endfunction()
