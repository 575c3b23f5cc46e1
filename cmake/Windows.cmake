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

add_subdirectory(snap)

# The class library. It calls the trace hook dbout (ksTrace.h) and leaves
# its definition to the program that links it.
add_library(kestro STATIC
  kestro/ksComboBox.cpp kestro/ksControl.cpp kestro/ksDlg0.cpp kestro/ksDlg1.cpp kestro/ksDlg2.cpp
  kestro/ksDll.cpp kestro/ksDll1.cpp kestro/ksDll2.cpp kestro/ksDll3.cpp kestro/ksDll4.cpp
  kestro/ksFind.cpp kestro/ksGdi.cpp kestro/ksGroupBox.cpp kestro/ksIniFile.cpp kestro/ksModule.cpp
  kestro/ksNumber.cpp kestro/ksObject.cpp kestro/ksPathname.cpp kestro/ksScrollBar.cpp kestro/ksSetBuffer.cpp
  kestro/ksSetting.cpp kestro/ksUtl1.cpp kestro/ksUtl3.cpp kestro/ksWin.cpp kestro/ksWin2.cpp kestro/ksWin3.cpp)
target_include_directories(kestro PUBLIC ${CMAKE_SOURCE_DIR}/kestro)
target_link_libraries(kestro PUBLIC user32 gdi32 shell32 kernel32)


# The delivered DLL.
add_library(MorvaneObj SHARED
  plugin/DllMain.cpp plugin/MQInit.cpp plugin/MQPlugin.cpp plugin/dbout.cpp plugin/dialog0.cpp plugin/main.cpp
  plugin/msif.cpp plugin/progress.cpp plugin/snap.cpp plugin/throwready.cpp
  resources/dialog0.rc resources/progress.rc resources/version.rc plugin/MorvaneObj.def)
target_link_libraries(MorvaneObj PRIVATE kestro snapengine snapchecks)
set_target_properties(MorvaneObj PROPERTIES PREFIX "" OUTPUT_NAME MorvaneObj)
# Every heap allocation passes plugin/throwready.cpp, which readies throwing
# for a heap shortage while the DLL loads.
target_link_options(MorvaneObj PRIVATE -Wl,--kill-at -Wl,--wrap=malloc -Wl,--wrap=calloc -Wl,--wrap=realloc
                    -Wl,--wrap=free)

add_subdirectory(host)
add_subdirectory(document)
add_subdirectory(tools/morvane-snap)

include(cmake/WineTest.cmake)
# tests/win/support among them: what every Wine test links.
file(GLOB WINE_TEST_DIRS CONFIGURE_DEPENDS LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/win/*)
foreach(dir ${WINE_TEST_DIRS})
  if(EXISTS ${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endforeach()
