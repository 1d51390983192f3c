#!/usr/bin/env bash
# Every mode of every plug-in on 1920 x 1080 frames, in megapixels per second.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset native >/dev/null
cmake --build --preset native
./build/native/bench/vl_bench "$@"
