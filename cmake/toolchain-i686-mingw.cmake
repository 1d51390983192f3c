# Cross build for 32-bit Windows with Debian's mingw-w64 (i686), tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VL_MINGW_TRIPLE i686-w64-mingw32)
# The posix thread model: its runtime has std::mutex, which GoogleTest needs on Windows.
# Its thread library is linked in statically like the rest (see the link flags).
find_program(CMAKE_C_COMPILER NAMES ${VL_MINGW_TRIPLE}-gcc-posix ${VL_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VL_MINGW_TRIPLE}-g++-posix ${VL_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VL_MINGW_TRIPLE}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${VL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# SSE2 doubles instead of x87's 80-bit registers, so results match the 64-bit build to the bit.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -ffp-contract=off")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -ffp-contract=off")
# The runtime support libraries (libgcc, libstdc++, winpthread) are linked in: each
# file needs only the system's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Programs run under Wine, headless and quiet, in a prefix of the build's own; the
# build initialises it once (target vl_wineprefix) before anything runs in it.
set(VL_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
set(VL_WINE_ENV WINEDEBUG=-all "WINEPREFIX=${VL_WINEPREFIX}" "WINEDLLOVERRIDES=mscoree,mshtml=" DISPLAY=)
find_program(VL_WINE NAMES wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR env ${VL_WINE_ENV} ${VL_WINE})
