#!/usr/bin/env bash
# Installs everything the pack needs to build and test on a fresh Debian machine:
# native toolchain, test libraries, the PNG and zlib libraries vlhost reads images with
# and FFmpeg's libraries it reads and writes video and the other still formats with
# (libavformat, libavcodec, libswscale, libavutil; ffmpeg itself, below, also makes and
# probes vlhost's test footage), the i686 and x86-64 cross compilers with their zlib,
# Wine (32-bit and 64-bit) and
# the headless display used by the Windows user-interface tests, and the browser that
# checks the manual and the studio page; the frei0r header and the hosts the frei0r build
# is tested in (ffmpeg, MLT's melt, GStreamer with its frei0r elements); Emscripten for
# the studio's WebAssembly build and the websocket library its browser test speaks the
# DevTools protocol with. The Windows tests themselves run Wine headless, in a prefix
# inside the build folder; the About box test starts its own Xvfb display.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
    build-essential cmake ninja-build pkg-config \
    libgtest-dev libgmock-dev googletest libbenchmark-dev libstb-dev libpng-dev zlib1g-dev \
    libavformat-dev libavcodec-dev libswscale-dev libavutil-dev \
    clang libclang-rt-dev \
    mingw-w64 g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 \
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev \
    wine wine32:i386 wine64 xvfb xauth \
    chromium emscripten python3-websocket \
    frei0r-plugins-dev ffmpeg melt gstreamer1.0-tools gstreamer1.0-plugins-bad \
    python3 zip unzip file >/dev/null
echo "dependencies installed"
