# The wasm preset's stand-in for CMake's FindPNG: Emscripten has no libpng, and the
# studio's modules read PNG files with stb's reader (web/studio_png.cpp), so vlhost's
# libpng reader in host/ is configured but never built here. Linking PNG::PNG fails.
set(PNG_FOUND TRUE)
if(NOT TARGET PNG::PNG)
  add_library(PNG::PNG INTERFACE IMPORTED)
  set_property(TARGET PNG::PNG PROPERTY INTERFACE_LINK_LIBRARIES "no-libpng-in-the-browser-build")
endif()
