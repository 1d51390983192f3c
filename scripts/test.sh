#!/usr/bin/env bash
# Builds and tests every configuration: the optimised native build and the
# sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer).
set -euo pipefail
cd "$(dirname "$0")/.."

for preset in native asan; do
    echo "== $preset: configure and build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    echo "== $preset: test"
    ctest --preset "$preset"
done

echo "== fuzz: a short bounded run of every target"
./scripts/fuzz.sh 20000
