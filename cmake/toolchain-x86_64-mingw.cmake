# Cross build for 64-bit Windows with Debian's mingw-w64 (x86_64), tests run under
# Wine's 64-bit loader.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VL_MINGW_TRIPLE x86_64-w64-mingw32)
# x86-64 does its double arithmetic in SSE2 already: no flags needed to match the bit.
set(VL_MINGW_MATH_FLAGS "")
set(VL_WINE_LOADER wine64)
set(VL_WINEARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/MinGWToolchain.cmake)
