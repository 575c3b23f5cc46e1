# The cross build: the class library, the plug-in DLL, the stand-in host and
# the tests that run under Wine.
enable_language(RC)
set(CMAKE_RC_FLAGS "-c 65001")

# Narrow literals become CP932 bytes, as the host and the Japanese Windows
# code page expect.
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-fexec-charset=CP932>)
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX)
add_link_options(-static -static-libgcc -static-libstdc++)

# Programs and DLLs side by side, so tests and the host find the plug-in.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

set(WINE_PREFIX_BASE ${CMAKE_BINARY_DIR}/wineprefix)
configure_file(${CMAKE_SOURCE_DIR}/tools/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

add_subdirectory(${GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The class library.
file(GLOB KESTRO_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/kestro/*.cpp)
add_library(kestro STATIC ${KESTRO_SOURCES})
target_include_directories(kestro PUBLIC ${CMAKE_SOURCE_DIR}/kestro ${CMAKE_SOURCE_DIR}/plugin)
target_link_libraries(kestro PUBLIC user32 gdi32 shell32 kernel32)


# The delivered DLL.
file(GLOB RESOURCE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*.rc)
file(GLOB PLUGIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/plugin/*.cpp)
add_library(MorvaneObj SHARED ${PLUGIN_SOURCES}
                              ${RESOURCE_SOURCES} ${CMAKE_SOURCE_DIR}/plugin/MorvaneObj.def)
target_link_libraries(MorvaneObj PRIVATE kestro)
set_target_properties(MorvaneObj PROPERTIES PREFIX "" OUTPUT_NAME MorvaneObj)
target_link_options(MorvaneObj PRIVATE -Wl,--kill-at)

add_subdirectory(host)

include(cmake/WineTest.cmake)
add_subdirectory(tests/support)
file(GLOB WINE_TEST_DIRS CONFIGURE_DEPENDS LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/win/*)
foreach(dir ${WINE_TEST_DIRS})
  if(EXISTS ${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endforeach()
