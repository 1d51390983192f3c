#!/usr/bin/env bash
# Builds the studio page (the wasm preset: every plug-in as a WebAssembly module) and
# serves it on this machine only, at the address it prints. usage: studio.sh [PORT]
set -euo pipefail
cd "$(dirname "$0")/.."
port="${1:-8765}"
cmake --preset wasm >/dev/null
cmake --build --preset wasm
echo "The studio: http://127.0.0.1:$port/"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory build/wasm/studio
