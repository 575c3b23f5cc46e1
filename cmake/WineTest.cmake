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
