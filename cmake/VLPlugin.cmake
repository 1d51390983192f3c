# vl_add_plugin(<Deliverable> NAME <effect name> SOURCES <files...> [REFERENCE <files...>])
#
# Builds one deliverable from its plug-in folder: an object library with the plug-in's
# hooks (linked by its tests as well) and the loadable library the host opens:
# <Deliverable>.AEX with its PiPL resource on Windows, exporting nothing but "main";
# <Deliverable>.so on Linux, which also exports the instance interface vlhost renders
# frames in parallel with. REFERENCE sources hold a plain per-pixel evaluation of the
# formulas, RenderPlain(), which tests and benchmarks compare the fast routine with; it
# is never part of the deliverable. On Linux the same folder also
# gives a frei0r filter library (vl_add_frei0r below).
set(VL_ALL_PLUGINS "" CACHE INTERNAL "deliverables built")
set(VL_ALL_FREI0R "" CACHE INTERNAL "frei0r libraries built")

if(EMSCRIPTEN)
  include(${PROJECT_SOURCE_DIR}/web/studio.cmake)
elseif(NOT WIN32)
  find_path(VL_FREI0R_INCLUDE_DIR frei0r.h)
  if(NOT VL_FREI0R_INCLUDE_DIR)
    message(WARNING "frei0r.h not found (Debian: frei0r-plugins-dev): no frei0r libraries")
  endif()
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  include(${PROJECT_SOURCE_DIR}/frei0r/effects.cmake)
  set(VL_FREI0R_DIR ${CMAKE_BINARY_DIR}/frei0r-1 CACHE INTERNAL "where the frei0r libraries land (FREI0R_PATH)")
  set(VL_KDENLIVE_DIR ${CMAKE_BINARY_DIR}/kdenlive-effects CACHE INTERNAL "the editors' effect descriptions")
endif()

function(vl_add_plugin deliverable)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;REFERENCE" ${ARGN})
  set(core ${deliverable}_core)
  add_library(${core} OBJECT ${ARG_SOURCES})
  target_link_libraries(${core} PUBLIC vl_framework)
  if(ARG_REFERENCE)
    add_library(${deliverable}_reference OBJECT ${ARG_REFERENCE} ${PROJECT_SOURCE_DIR}/framework/reference_hook.cpp)
    target_link_libraries(${deliverable}_reference PUBLIC vl_framework)
  endif()

  # In the browser build the deliverable is the studio page's module for this effect.
  if(EMSCRIPTEN)
    vl_studio_module(${deliverable} "${ARG_NAME}")
    set(VL_ALL_PLUGINS ${VL_ALL_PLUGINS} ${deliverable} CACHE INTERNAL "deliverables built")
    return()
  endif()

  add_library(${deliverable} MODULE ${PROJECT_SOURCE_DIR}/framework/identity.cpp)
  target_compile_definitions(${deliverable} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:VL_EFFECT_NAME="${ARG_NAME}">
    $<$<COMPILE_LANGUAGE:CXX>:VL_DELIVERABLE="${deliverable}">)
  target_link_libraries(${deliverable} PRIVATE ${core} vl_framework)
  set_target_properties(${deliverable} PROPERTIES
    PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${VL_PLUGIN_DIR} VL_EFFECT_NAME "${ARG_NAME}")
  if(WIN32)
    vl_windows_plugin(${deliverable} "${ARG_NAME}")
  else()
    vl_export_entry(${deliverable})
    # Not with the sanitizers: the hosts (and the description generator) load the
    # library into programs that do not carry their runtime.
    if(VL_FREI0R_INCLUDE_DIR AND NOT VL_SANITIZE AND NOT VL_FUZZ)
      vl_add_frei0r(${deliverable} "${ARG_NAME}")
    endif()
  endif()

  set(VL_ALL_PLUGINS ${VL_ALL_PLUGINS} ${deliverable} CACHE INTERNAL "deliverables built")
endfunction()

# Only the entry point "main" and the instance interface (identity.cpp) are exported.
function(vl_export_entry target)
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/framework/exports.map)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/framework/exports.map)
endfunction()

# vl_add_frei0r(<Deliverable> <effect name>): the frei0r filter library of the same
# plug-in hooks, vividlantern_<effect>.so (lower case, "_" for anything but letters and
# digits, so no other pack's file has the name), exporting only the f0r_ functions, and
# the effect description an editor (Kdenlive) lists it by, generated from the built library.
function(vl_add_frei0r deliverable effect)
  string(TOLOWER "${effect}" file_name)
  string(REGEX REPLACE "[^a-z0-9]+" "_" file_name "vividlantern_${file_name}")
  set(target ${deliverable}_frei0r)
  if(NOT DEFINED VL_FREI0R_EXPLANATION_${deliverable})
    message(FATAL_ERROR "frei0r/effects.cmake has no explanation for ${deliverable}")
  endif()
  add_library(${target} MODULE ${PROJECT_SOURCE_DIR}/frei0r/frei0r_adapter.cpp)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/frei0r)
  target_include_directories(${target} SYSTEM PRIVATE ${VL_FREI0R_INCLUDE_DIR})
  target_compile_definitions(${target} PRIVATE
    VL_EFFECT_NAME="${effect}" VL_FREI0R_EXPLANATION="${VL_FREI0R_EXPLANATION_${deliverable}}"
    VL_VERSION_MAJOR=${PROJECT_VERSION_MAJOR} VL_VERSION_MINOR=${PROJECT_VERSION_MINOR})
  target_link_libraries(${target} PRIVATE ${deliverable}_core vl_framework ${CMAKE_DL_LIBS})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${file_name}
    LIBRARY_OUTPUT_DIRECTORY ${VL_FREI0R_DIR} VL_EFFECT_NAME "${effect}")
  target_link_options(${target} PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/frei0r/exports.map)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/frei0r/exports.map)

  set(description ${VL_KDENLIVE_DIR}/frei0r_${file_name}.xml)
  set(generator ${PROJECT_SOURCE_DIR}/frei0r/effect_description.py)
  add_custom_command(OUTPUT ${description}
    COMMAND ${Python3_EXECUTABLE} ${generator} $<TARGET_FILE:${target}> ${description}
    DEPENDS ${target} ${generator}
    COMMENT "Describing ${effect} for the editors" VERBATIM)
  add_custom_target(${target}_description ALL DEPENDS ${description})

  install(TARGETS ${target} LIBRARY DESTINATION lib/frei0r-1)
  install(FILES ${description} DESTINATION share/kdenlive/effects)
  set(VL_ALL_FREI0R ${VL_ALL_FREI0R} ${target} CACHE INTERNAL "frei0r libraries built")
endfunction()
