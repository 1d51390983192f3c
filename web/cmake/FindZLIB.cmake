# The wasm preset's stand-in for CMake's FindZLIB: vlhost's PNG reader in host/ checks
# its data with zlib, of which Emscripten has no copy here. That reader is configured but
# never built in this build (the studio's modules read PNG files with stb's reader,
# web/studio_png.cpp). Linking ZLIB::ZLIB fails.
set(ZLIB_FOUND TRUE)
if(NOT TARGET ZLIB::ZLIB)
  add_library(ZLIB::ZLIB INTERFACE IMPORTED)
  set_property(TARGET ZLIB::ZLIB PROPERTY INTERFACE_LINK_LIBRARIES "no-zlib-in-the-browser-build")
endif()
