# The Windows build: resource scripts, the PiPL resource of each deliverable, the
# Wine prefix the tests run in, and the release archive.
enable_language(RC)

set(VL_RESOURCE_DIR ${PROJECT_SOURCE_DIR}/framework/resources)
# The 32-bit build is for the hosts before their 64-bit-only generation, the 64-bit
# build for that generation on: they differ in the PiPL (pipl_tool's x86 or x64) and
# in the archive's name.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(VL_WINDOWS_ARCH x64)
  set(VL_WINDOWS_FLAVOUR win64)
else()
  set(VL_WINDOWS_ARCH x86)
  set(VL_WINDOWS_FLAVOUR win32)
endif()
set(VL_RELEASE_ARCHIVE ${CMAKE_BINARY_DIR}/VividLantern-${PROJECT_VERSION}-${VL_WINDOWS_FLAVOUR}.zip)

# pipl_tool writes a deliverable's PiPL record with the framework's own builder
# (framework/pipl.h), so the resource holds exactly the bytes the native build embeds.
# It runs during the build, so it is compiled for the build machine.
if(CMAKE_CROSSCOMPILING)
  find_program(VL_HOST_CXX NAMES c++ g++ clang++ REQUIRED
    DOC "the build machine's C++ compiler, for tools that run during the build")
  set(VL_PIPL_TOOL ${CMAKE_BINARY_DIR}/tools/pipl_tool)
  add_custom_command(OUTPUT ${VL_PIPL_TOOL}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tools
    COMMAND ${VL_HOST_CXX} -std=c++17 -O1 -Wall -Wextra -I${PROJECT_SOURCE_DIR}/framework
            ${PROJECT_SOURCE_DIR}/tools/pipl_tool.cpp -o ${VL_PIPL_TOOL}
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/pipl_tool.cpp ${PROJECT_SOURCE_DIR}/framework/pipl.h
            ${PROJECT_SOURCE_DIR}/framework/effect.h ${PROJECT_SOURCE_DIR}/framework/host_api.h
    COMMENT "Building the PiPL generator for the build machine" VERBATIM)
  add_custom_target(vl_pipl_tool DEPENDS ${VL_PIPL_TOOL})
else()
  add_executable(pipl_tool ${PROJECT_SOURCE_DIR}/tools/pipl_tool.cpp)
  target_include_directories(pipl_tool PRIVATE ${PROJECT_SOURCE_DIR}/framework)
  add_custom_target(vl_pipl_tool DEPENDS pipl_tool)
  set(VL_PIPL_TOOL $<TARGET_FILE:pipl_tool>)
endif()

# about_tool writes the About box's dialog template (from framework/about_texts.h) and
# draws the logo; every deliverable's resource script takes the same two files.
set(VL_ABOUT_DIALOG_FILE ${CMAKE_BINARY_DIR}/about/about_dialog.bin)
set(VL_LOGO_FILE ${CMAKE_BINARY_DIR}/about/logo.bmp)
set(about_tool_sources ${PROJECT_SOURCE_DIR}/tools/about_tool.cpp ${PROJECT_SOURCE_DIR}/framework/about_texts.h
    ${VL_RESOURCE_DIR}/resource_ids.h)
if(CMAKE_CROSSCOMPILING)
  set(VL_ABOUT_TOOL ${CMAKE_BINARY_DIR}/tools/about_tool)
  add_custom_command(OUTPUT ${VL_ABOUT_TOOL}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tools
    COMMAND ${VL_HOST_CXX} -std=c++17 -O1 -Wall -Wextra -I${PROJECT_SOURCE_DIR}/framework -I${VL_RESOURCE_DIR}
            ${PROJECT_SOURCE_DIR}/tools/about_tool.cpp -o ${VL_ABOUT_TOOL}
    DEPENDS ${about_tool_sources}
    COMMENT "Building the About box generator for the build machine" VERBATIM)
  set(about_tool_depends ${VL_ABOUT_TOOL})
else()
  add_executable(about_tool ${PROJECT_SOURCE_DIR}/tools/about_tool.cpp)
  target_include_directories(about_tool PRIVATE ${PROJECT_SOURCE_DIR}/framework ${VL_RESOURCE_DIR})
  set(VL_ABOUT_TOOL $<TARGET_FILE:about_tool>)
  set(about_tool_depends about_tool)
endif()
add_custom_command(OUTPUT ${VL_ABOUT_DIALOG_FILE} ${VL_LOGO_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/about
  COMMAND ${VL_ABOUT_TOOL} ${VL_ABOUT_DIALOG_FILE} ${VL_LOGO_FILE}
  DEPENDS ${about_tool_depends}
  COMMENT "About box template and logo" VERBATIM)
add_custom_target(vl_about_resources DEPENDS ${VL_ABOUT_DIALOG_FILE} ${VL_LOGO_FILE})

# Under Wine every program of the build runs in one prefix inside the build folder;
# it is initialised once, before the first program runs (test discovery included).
if(CMAKE_CROSSCOMPILING AND DEFINED VL_WINEPREFIX)
  find_program(VL_WINESERVER NAMES wineserver PATHS /usr/lib/wine REQUIRED)
  set(stamp ${VL_WINEPREFIX}/.vl-initialised)
  add_custom_command(OUTPUT ${stamp}
    COMMAND env ${VL_WINE_ENV} ${VL_WINE} wineboot --init
    COMMAND env ${VL_WINE_ENV} ${VL_WINESERVER} -w
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    COMMENT "Initialising the Wine prefix ${VL_WINEPREFIX}" VERBATIM)
  add_custom_target(vl_wineprefix ALL DEPENDS ${stamp})
endif()

# Makes target wait for the Wine prefix when programs run under Wine.
function(vl_needs_wine target)
  if(TARGET vl_wineprefix)
    add_dependencies(${target} vl_wineprefix)
  endif()
endfunction()

# The Windows half of vl_add_plugin: <Deliverable>.AEX with its resources.
function(vl_windows_plugin deliverable effect_name)
  set(bin ${CMAKE_CURRENT_BINARY_DIR}/${deliverable}.pipl)
  add_custom_command(OUTPUT ${bin}
    COMMAND ${VL_PIPL_TOOL} ${VL_WINDOWS_ARCH} ${effect_name} ${bin}
    DEPENDS vl_pipl_tool ${VL_PIPL_TOOL}
    COMMENT "PiPL record of ${deliverable} (\"${effect_name}\")" VERBATIM)

  set(VL_DELIVERABLE ${deliverable})
  set(VL_EFFECT_NAME ${effect_name})
  set(VL_PIPL_FILE ${bin})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${deliverable}.rc)
  configure_file(${VL_RESOURCE_DIR}/plugin.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS
    "${bin};${VL_ABOUT_DIALOG_FILE};${VL_LOGO_FILE};${VL_RESOURCE_DIR}/about.rc;${VL_RESOURCE_DIR}/resource_ids.h")
  add_dependencies(${deliverable} vl_about_resources)
  target_sources(${deliverable} PRIVATE ${rc} ${PROJECT_SOURCE_DIR}/framework/exports.def)
  target_include_directories(${deliverable} PRIVATE $<$<COMPILE_LANGUAGE:RC>:${VL_RESOURCE_DIR}>)
  # The checks of the built file (tests/windows) read the name and the record back.
  set_target_properties(${deliverable} PROPERTIES SUFFIX ".AEX" VL_EFFECT_NAME "${effect_name}" VL_PIPL_FILE ${bin})
  set_property(TARGET ${deliverable} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/framework/exports.def)
  # Without the debug sections the C runtime's objects bring along (about 0.25 MiB of each
  # library's address space in the host).
  target_link_options(${deliverable} PRIVATE -Wl,--strip-debug)
endfunction()

# Target "release": VividLantern-<version>-<win32|win64>.zip with every deliverable, the files
# listed in the global property VL_RELEASE_FILES and the folders in VL_RELEASE_DIRS
# (absolute paths), side by side; the targets in VL_RELEASE_TARGETS make them, and the
# files in VL_RELEASE_DEPENDS change when they do.
function(vl_add_release_archive)
  set(stage ${CMAKE_BINARY_DIR}/release)
  get_property(extra GLOBAL PROPERTY VL_RELEASE_FILES)
  get_property(extra_dirs GLOBAL PROPERTY VL_RELEASE_DIRS)
  get_property(makers GLOBAL PROPERTY VL_RELEASE_TARGETS)
  get_property(extra_depends GLOBAL PROPERTY VL_RELEASE_DEPENDS)
  set(copy_commands "")
  set(names "")
  foreach(p IN LISTS VL_ALL_PLUGINS)
    list(APPEND copy_commands COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${p}> ${stage}/)
    list(APPEND names $<TARGET_FILE_NAME:${p}>)
  endforeach()
  foreach(f IN LISTS extra)
    get_filename_component(name ${f} NAME)
    list(APPEND copy_commands COMMAND ${CMAKE_COMMAND} -E copy ${f} ${stage}/)
    list(APPEND names ${name})
  endforeach()
  foreach(d IN LISTS extra_dirs)
    get_filename_component(name ${d} NAME)
    list(APPEND copy_commands COMMAND ${CMAKE_COMMAND} -E copy_directory ${d} ${stage}/${name})
    list(APPEND names ${name})
  endforeach()
  add_custom_command(OUTPUT ${VL_RELEASE_ARCHIVE}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} ${VL_RELEASE_ARCHIVE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
    ${copy_commands}
    COMMAND ${CMAKE_COMMAND} -E chdir ${stage} ${CMAKE_COMMAND} -E tar cf ${VL_RELEASE_ARCHIVE} --format=zip ${names}
    DEPENDS ${VL_ALL_PLUGINS} ${extra} ${extra_depends}
    COMMENT "Packing ${VL_RELEASE_ARCHIVE}" VERBATIM)
  add_custom_target(release DEPENDS ${VL_RELEASE_ARCHIVE})
  if(makers)
    add_dependencies(release ${makers})
  endif()
endfunction()
