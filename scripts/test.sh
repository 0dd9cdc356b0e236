#!/usr/bin/env bash
# Runs every test: both builds, the native unit and end-to-end tests, the
# Windows stub under Wine, the native tests again under AddressSanitizer
# and UndefinedBehaviorSanitizer and under ThreadSanitizer, and a minute of
# each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh

jobs=$(nproc)
ctest --test-dir build/native --output-on-failure -j "$jobs"

# The Windows stub itself, under Wine on a virtual display.
bash tests/wine/run_wine_tests.sh build/native build/win32

# The unit and end-to-end tests again, the stub and the packer built with
# AddressSanitizer and UndefinedBehaviorSanitizer, then with ThreadSanitizer
# (the worker thread, abort and close). A sanitized stub is megabytes long,
# so these builds put the payload at 16 MiB.
big_offset=16777216
# Not under the sanitizers: this test sends Ctrl-C at the stub's first
# readlink of /proc/self/exe, and a sanitizer runtime makes that call in its
# own start-up, before the stub has begun.
not_sanitized='^StandinRun\.CtrlCWhileTheProgramStartsIsNotAKill$'
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORNSFX_SANITIZE=address \
      -DVORNSFX_PAYLOAD_OFFSET=$big_offset >/dev/null
cmake --build build/sanitize
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs" -E "$not_sanitized"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORNSFX_SANITIZE=thread \
      -DVORNSFX_PAYLOAD_OFFSET=$big_offset >/dev/null
cmake --build build/tsan
TSAN_OPTIONS=halt_on_error=1 \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" -E "$not_sanitized"

# Each fuzz target for a minute on the seed corpus: a crash, hang or leak
# fails the run.
bash scripts/fuzz.sh all 60
