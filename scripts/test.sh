#!/usr/bin/env bash
# Builds and tests every configuration: the optimised native build (with the manual,
# checked in headless Chromium), the sanitizer build (AddressSanitizer +
# UndefinedBehaviorSanitizer), the ThreadSanitizer build (instances rendering at once)
# and the 32-bit and 64-bit Windows builds, whose tests run under Wine, compare their
# libraries with the native ones (so the native build comes first) and drive the About
# box on a virtual display. Then the studio page (the wasm build), driven in headless
# Chromium and compared with the native vlhost. Ends with the two Windows release
# archives (the .AEX files and the manual) and a short, bounded run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

passed=0
for preset in native asan tsan win32 win64; do
    echo "== $preset: configure and build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    echo "== $preset: test"
    log="build/$preset/ctest.log"
    ctest --preset "$preset" | tee "$log"
    count=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log")
    passed=$((passed + ${count:-0}))
done

echo "== wasm: the studio page, checked in headless Chromium against native vlhost"
cmake --preset wasm >/dev/null
cmake --build --preset wasm
# Debian's python3: python3-websocket is installed for it.
/usr/bin/python3 tests/studio/check_studio.py --studio build/wasm/studio --vlhost build/native/vlhost \
    --work build/wasm/check | tee build/wasm/check.log
studio_checks=$(grep -c '^ok ' build/wasm/check.log)

for preset in win32 win64; do
    echo "== $preset: release archive"
    cmake --build --preset "$preset" --target release
    ls -l build/$preset/VividLantern-*-$preset.zip
done

echo "== fuzz: a short bounded run of every target"
./scripts/fuzz.sh 20000
targets=$(ls build/fuzz/fuzz/fuzz_* | wc -l)

# One closing line for all of it: ctest's tests of the four builds, the studio's checks
# and the fuzz targets.
echo "all: $((passed + studio_checks + targets)) passed, 0 failed"
