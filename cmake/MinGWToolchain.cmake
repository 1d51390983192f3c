# What the Windows cross builds share (included by toolchain-<arch>-mingw.cmake, which
# sets VL_MINGW_TRIPLE, CMAKE_SYSTEM_PROCESSOR, VL_MINGW_MATH_FLAGS, VL_WINE_LOADER
# and VL_WINEARCH first): Debian's mingw-w64 for that target, tests under Wine.
set(CMAKE_SYSTEM_NAME Windows)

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

set(CMAKE_C_FLAGS_INIT "${VL_MINGW_MATH_FLAGS} -ffp-contract=off")
set(CMAKE_CXX_FLAGS_INIT "${VL_MINGW_MATH_FLAGS} -ffp-contract=off")
# The runtime support libraries (libgcc, libstdc++, winpthread) are linked in: each
# file needs only the system's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Programs run under Wine, headless and quiet, in a prefix of the build's own and of
# the target's architecture; the build initialises it once (target vl_wineprefix)
# before anything runs in it.
set(VL_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
set(VL_WINE_ENV WINEDEBUG=-all "WINEPREFIX=${VL_WINEPREFIX}" WINEARCH=${VL_WINEARCH}
    "WINEDLLOVERRIDES=mscoree,mshtml=" DISPLAY=)
find_program(VL_WINE NAMES ${VL_WINE_LOADER} PATHS /usr/lib/wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR env ${VL_WINE_ENV} ${VL_WINE})
