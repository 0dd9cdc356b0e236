#!/usr/bin/env bash
# Runs every test: both builds, the native unit and end-to-end tests, the
# Windows stub under Wine, the native tests again under AddressSanitizer
# and UndefinedBehaviorSanitizer, and a minute of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh

jobs=$(nproc)
ctest --test-dir build/native --output-on-failure -j "$jobs"

# The Windows stub itself, under Wine on a virtual display.
bash tests/wine/run_wine_tests.sh build/native build/win32

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORNSFX_SANITIZE=ON >/dev/null
cmake --build build/sanitize
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

# Each fuzz target for a minute on the seed corpus: a crash, hang or leak
# fails the run.
bash scripts/fuzz.sh all 60
