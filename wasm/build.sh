#!/usr/bin/env bash
# Builds the WebAssembly module, the npm package (build-wasm/package) and the
# page (build-wasm/site) with Debian's emscripten:
#   bash wasm/build.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-wasm}"
# Emscripten's JavaScript optimizer loads acorn from Debian's node modules,
# which a node other than Debian's does not search by itself.
if [ -d /usr/share/nodejs ]; then
  export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
fi
emcmake cmake -S "$root/wasm" -B "$build" -DCMAKE_BUILD_TYPE=Release -Wno-dev
cmake --build "$build" -j"$(nproc)"
