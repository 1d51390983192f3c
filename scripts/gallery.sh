#!/usr/bin/env bash
# The main job on the built-in default: builds the pack and renders the test card
# through every mode of every plug-in into gallery/index.html.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset native >/dev/null
cmake --build --preset native
./build/native/vlhost gallery -o gallery "$@"
