# vl_add_plugin(<Deliverable> NAME <effect name> SOURCES <files...> [REFERENCE <files...>])
#
# Builds one deliverable from its plug-in folder: an object library with the plug-in's
# hooks (linked by its tests as well) and the loadable library the host opens, which
# exports nothing but "main": <Deliverable>.so on Linux, <Deliverable>.AEX with its
# PiPL resource on Windows. REFERENCE sources hold a plain per-pixel evaluation of
# the formulas, RenderReference(), which tests and benchmarks compare the fast
# routine with; it is never part of the deliverable.
set(VL_ALL_PLUGINS "" CACHE INTERNAL "deliverables built")

function(vl_add_plugin deliverable)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;REFERENCE" ${ARGN})
  set(core ${deliverable}_core)
  add_library(${core} OBJECT ${ARG_SOURCES})
  target_link_libraries(${core} PUBLIC vl_framework)
  if(ARG_REFERENCE)
    add_library(${deliverable}_reference OBJECT ${ARG_REFERENCE})
    target_link_libraries(${deliverable}_reference PUBLIC vl_framework)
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
  endif()

  set(VL_ALL_PLUGINS ${VL_ALL_PLUGINS} ${deliverable} CACHE INTERNAL "deliverables built")
endfunction()

# Only the entry point "main" (declared in identity.cpp) is exported.
function(vl_export_entry target)
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/framework/exports.map)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/framework/exports.map)
endfunction()
