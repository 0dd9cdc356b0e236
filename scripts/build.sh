#!/usr/bin/env bash
# Builds both targets: build/native (stand-in stub, packer, tests) and
# build/win32 (vornsfx.exe).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native
cmake -S . -B build/win32 -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake --no-warn-unused-cli >/dev/null
cmake --build build/win32
