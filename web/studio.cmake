# The studio (web/): under Emscripten each plug-in becomes one WebAssembly module for
# the page, <Deliverable>.js + <Deliverable>.wasm, linking the plug-in's hooks, the
# framework and the page's host (studio_host.cpp, over the same EffectHost vlhost uses).
# The wasm preset sets STB_INCLUDE_DIR (host/ finds it only after the plug-ins) and
# web/cmake for find modules that let host/ configure without libpng and zlib.
# Target "studio" gathers the modules, the page's files and effects.json (effect name
# to module) in ${CMAKE_BINARY_DIR}/studio, ready to serve as static files.
# The plug-ins' SSE2 paths are the ones every x86 build takes (64-bit Linux, 32-bit
# Windows with SSE2 maths); Emscripten maps those intrinsics onto WebAssembly SIMD, so
# the page runs the same operations in the same order.
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-msimd128> $<$<COMPILE_LANGUAGE:C,CXX>:-msse2>)

set(VL_STUDIO_DIR ${CMAKE_BINARY_DIR}/studio CACHE INTERNAL "where the studio page is assembled")
set(VL_STUDIO_PAGE_FILES index.html studio.css studio.js worker.js)
add_custom_target(studio ALL)
foreach(file IN LISTS VL_STUDIO_PAGE_FILES)
  add_custom_command(TARGET studio POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/web/${file} ${VL_STUDIO_DIR}/${file})
endforeach()

# Feedback reserves about 94 MB of zero-filled tables in static storage: every module
# starts with room for that and may grow (1080p frames in and out take 16 MB more).
set(VL_STUDIO_LINK_OPTIONS
  -sMODULARIZE=1 -sEXPORT_NAME=StudioModule -sENVIRONMENT=worker
  -sINITIAL_MEMORY=134217728 -sALLOW_MEMORY_GROWTH=1
  -sEXPORTED_FUNCTIONS=_malloc,_free -sEXPORTED_RUNTIME_METHODS=UTF8ToString,stringToUTF8,lengthBytesUTF8
  -sFILESYSTEM=0)

function(vl_studio_module deliverable effect_name)
  set(module ${deliverable}_studio)
  set(host ${PROJECT_SOURCE_DIR}/host)
  # vlhost's own host code, compiled for the page; the PNG reader is the page's own.
  add_executable(${module} ${PROJECT_SOURCE_DIR}/web/studio_host.cpp ${PROJECT_SOURCE_DIR}/web/studio_png.cpp
                 ${host}/effect_host.cpp ${host}/image_io.cpp ${host}/file_read.cpp ${host}/output_files.cpp
                 ${host}/stb_impl.cpp)
  target_include_directories(${module} PRIVATE ${host})
  target_include_directories(${module} SYSTEM PRIVATE ${STB_INCLUDE_DIR})
  target_link_libraries(${module} PRIVATE ${deliverable}_core vl_framework)
  target_link_options(${module} PRIVATE ${VL_STUDIO_LINK_OPTIONS})
  set_target_properties(${module} PROPERTIES OUTPUT_NAME ${deliverable} SUFFIX ".js"
                        RUNTIME_OUTPUT_DIRECTORY ${VL_STUDIO_DIR})
  add_dependencies(studio ${module})
  set_property(GLOBAL APPEND PROPERTY VL_STUDIO_EFFECTS "{\"effect\": \"${effect_name}\", \"module\": \"${deliverable}\"}")
endfunction()

# effects.json, once every plug-in has been added: the page's effect picker.
function(vl_studio_write_effects)
  get_property(entries GLOBAL PROPERTY VL_STUDIO_EFFECTS)
  list(JOIN entries ",\n  " body)
  file(GENERATE OUTPUT ${VL_STUDIO_DIR}/effects.json CONTENT "[\n  ${body}\n]\n")
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL vl_studio_write_effects)
