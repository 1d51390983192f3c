#!/usr/bin/env bash
# The speed reports of both builds, one beside the other: every mode with two parameter
# sets on 1920 x 1080 frames, natively and as the Windows build under Wine, each pinned to
# one core (run it on an otherwise idle machine).
#   scripts/speed.sh                    every library
#   scripts/speed.sh VLEcholoop         some of them
#   CORE=5 scripts/speed.sh             the core to pin to (default 3)
# The reports land in build/speed/{native,win32}/speed_<library>.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
core="${CORE:-3}"
cmake --preset native >/dev/null
cmake --build --preset native
cmake --preset win32 -DVL_BENCH=ON >/dev/null
cmake --build --preset win32
libraries=("$@")
if [ ${#libraries[@]} -eq 0 ]; then
    for report in build/native/bench/speed_*; do libraries+=("$(basename "$report" | sed 's/^speed_//')"); done
fi
mkdir -p build/speed/native build/speed/win32
prefix="$PWD/build/win32/wineprefix"
for library in "${libraries[@]}"; do
    echo "== $library" >&2
    taskset -c "$core" "build/native/bench/speed_$library" >"build/speed/native/speed_$library.txt"
    WINEDEBUG=-all WINEPREFIX="$prefix" WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY= \
        taskset -c "$core" wine "build/win32/bench/speed_$library.exe" >"build/speed/win32/speed_$library.txt"
done
python3 bench/compare_speed.py --native build/speed/native --windows build/speed/win32
