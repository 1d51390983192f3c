# Cross build for 32-bit Windows with Debian's mingw-w64 (i686), tests run under Wine.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VL_MINGW_TRIPLE i686-w64-mingw32)
# SSE2 doubles instead of x87's 80-bit registers, so results match the 64-bit build to the bit.
set(VL_MINGW_MATH_FLAGS "-msse2 -mfpmath=sse")
# The 32-bit loader in a 32-bit prefix (64-bit Wine may be installed beside it).
set(VL_WINE_LOADER wine)
set(VL_WINEARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/MinGWToolchain.cmake)
