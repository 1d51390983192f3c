# The Windows builds' own checks: the host's record layout (at compile time), each
# .AEX read as a file, and every .AEX rendering under Wine against the native library.

# Compile-time only: a wrong offset or size fails the build. ctest runs the same checks
# through the target's compiler once more, so they appear among this build's tests.
add_library(vl_layout_check OBJECT ${CMAKE_CURRENT_LIST_DIR}/layout_test.cpp)
target_include_directories(vl_layout_check PRIVATE ${PROJECT_SOURCE_DIR}/framework)
add_test(NAME host_record_layout
  COMMAND ${CMAKE_CXX_COMPILER} -std=c++17 -fsyntax-only -I${PROJECT_SOURCE_DIR}/framework
          ${CMAKE_CURRENT_LIST_DIR}/layout_test.cpp)

find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(VL_NATIVE_BUILD_DIR ${PROJECT_SOURCE_DIR}/build/native CACHE PATH
    "the native build whose libraries the Windows ones are compared with")
set(windows_tests ${CMAKE_CURRENT_LIST_DIR})

# The native build is brought up to date before the comparisons (configure it first:
# cmake --preset native).
add_test(NAME native_build_for_comparison
  COMMAND ${CMAKE_COMMAND} --build ${VL_NATIVE_BUILD_DIR} --target vlhost ${VL_ALL_PLUGINS})
set_tests_properties(native_build_for_comparison PROPERTIES FIXTURES_SETUP native_build)

foreach(p IN LISTS VL_ALL_PLUGINS)
  get_target_property(effect_name ${p} VL_EFFECT_NAME)
  get_target_property(pipl ${p} VL_PIPL_FILE)
  add_test(NAME aex_file_${p}
    COMMAND ${Python3_EXECUTABLE} ${windows_tests}/aex_check.py --name ${effect_name} --arch ${VL_WINDOWS_ARCH} --pipl ${pipl}
            --objdump ${CMAKE_OBJDUMP} --logo ${VL_LOGO_FILE} $<TARGET_FILE:${p}>)
  add_test(NAME wine_matches_native_${p}
    COMMAND ${Python3_EXECUTABLE} ${windows_tests}/wine_vs_native.py --deliverable ${p}
            --native-host ${VL_NATIVE_BUILD_DIR}/vlhost --native-lib ${VL_NATIVE_BUILD_DIR}/plugins/${p}.so
            --wine-host $<TARGET_FILE:vlhost> --aex $<TARGET_FILE:${p}>
            --work ${CMAKE_CURRENT_BINARY_DIR}/wine_vs_native/${p} -- ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(wine_matches_native_${p} PROPERTIES FIXTURES_REQUIRED native_build TIMEOUT 600)
endforeach()

# The trigonometric helpers on both C runtimes: how often they differ, in figures.
add_executable(math_probe ${windows_tests}/math_probe.cpp)
target_link_libraries(math_probe PRIVATE vl_framework)
vl_needs_wine(math_probe)
if(CMAKE_CROSSCOMPILING)
  set(native_probe ${CMAKE_CURRENT_BINARY_DIR}/math_probe_host)
  add_custom_command(OUTPUT ${native_probe}
    COMMAND ${VL_HOST_CXX} -std=c++17 -O2 -ffp-contract=off -I${PROJECT_SOURCE_DIR}/framework
            ${windows_tests}/math_probe.cpp -o ${native_probe}
    DEPENDS ${windows_tests}/math_probe.cpp ${PROJECT_SOURCE_DIR}/framework/vlmath.h
    COMMENT "Building the helper probe for the build machine" VERBATIM)
  add_custom_target(math_probe_native ALL DEPENDS ${native_probe})
  add_test(NAME wine_math_matches_native
    COMMAND ${Python3_EXECUTABLE} ${windows_tests}/math_compare.py ${native_probe}
            -- ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:math_probe>)
endif()

# The release archive builds and holds every deliverable, and the manual with every
# picture it shows.
set(expected manual.htm)
foreach(p IN LISTS VL_ALL_PLUGINS)
  list(APPEND expected ${p}.AEX)
endforeach()
string(REPLACE ";" "," expected "${expected}")
add_test(NAME release_archive
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DARCHIVE=${VL_RELEASE_ARCHIVE} -DEXPECTED=${expected}
          -P ${windows_tests}/check_release.cmake)
# The manual in it is made with the native build: after that build is brought up to date.
set_tests_properties(release_archive PROPERTIES FIXTURES_REQUIRED native_build)

# The About box on a virtual display (Xvfb, started by the test): a test program that
# opens it through an .AEX and drives it, and vlhost.exe about. Saves a screenshot.
add_executable(about_test ${windows_tests}/about_test.cpp)
target_include_directories(about_test PRIVATE ${PROJECT_SOURCE_DIR}/framework)
target_link_libraries(about_test PRIVATE vl_about_texts user32 gdi32)
vl_needs_wine(about_test)
list(GET VL_ALL_PLUGINS 0 about_plugin)
get_target_property(about_effect ${about_plugin} VL_EFFECT_NAME)
add_test(NAME about_box_under_wine
  COMMAND ${Python3_EXECUTABLE} ${windows_tests}/about_ui.py --program $<TARGET_FILE:about_test>
          --aex $<TARGET_FILE:${about_plugin}> --screenshot ${CMAKE_BINARY_DIR}/artefacts/about_box.png
          --vlhost $<TARGET_FILE:vlhost> --plugin ${about_effect} -- ${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(about_box_under_wine PROPERTIES TIMEOUT 300)
