# The native build of the portable code: the snap operation and its index,
# tested under sanitizers, fuzzed and benchmarked.
option(MORVANE_SANITIZE "Build with address and undefined-behaviour sanitizers" ON)
if(MORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

add_subdirectory(${GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_subdirectory(${CMAKE_SOURCE_DIR}/snap ${CMAKE_BINARY_DIR}/snap)
# The plug-in's edge of the snap over the engine, behind the host function
# table, as the DLL has it.
add_library(snapcore STATIC ${CMAKE_SOURCE_DIR}/plugin/snap.cpp ${CMAKE_SOURCE_DIR}/plugin/msif.cpp)
target_include_directories(snapcore PUBLIC ${CMAKE_SOURCE_DIR}/plugin)
target_link_libraries(snapcore PUBLIC snapengine snapchecks)
add_subdirectory(${CMAKE_SOURCE_DIR}/document ${CMAKE_BINARY_DIR}/document)
add_subdirectory(${CMAKE_SOURCE_DIR}/tools/morvane-snap ${CMAKE_BINARY_DIR}/morvane-snap)
# The C interface for other programs, as the native tests link it.
add_subdirectory(${CMAKE_SOURCE_DIR}/bindings/c ${CMAKE_BINARY_DIR}/bindings/c)

# Off: the tool alone, as a package is built (tools/build-deb).
option(MORVANE_TESTS "Build the tests, benchmarks and fuzzers" ON)
if(NOT MORVANE_TESTS)
  return()
endif()
# What the native tests, the benchmarks and the fuzzer share (the Wine tests
# take its headers).
add_subdirectory(${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_BINARY_DIR}/tests/support)
file(GLOB NATIVE_TEST_DIRS CONFIGURE_DEPENDS LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/native/*)
foreach(dir ${NATIVE_TEST_DIRS})
  if(EXISTS ${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endforeach()
foreach(dir bench fuzz)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_BINARY_DIR}/${dir})
  endif()
endforeach()
add_subdirectory(${CMAKE_SOURCE_DIR}/examples/engine ${CMAKE_BINARY_DIR}/examples/engine)
