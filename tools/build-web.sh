#!/usr/bin/env bash
# Builds the web page into build-web/site/ (a static site) with Debian's emscripten.
set -euo pipefail
cd "$(dirname "$0")/.."
# Debian's emcc runs its JavaScript tools with the system node, which finds its modules there.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
if [ ! -f build-web/build.ninja ]; then
  emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build build-web -j4
