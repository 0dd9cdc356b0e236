#!/usr/bin/env bash
# Fuzzes the archive walk for SECONDS (default 120) with libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer, seeded with the corpus of
# real archives. Findings land in build/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
command -v clang++ >/dev/null || { echo "fuzz: clang++ is needed (apt-get install clang)"; exit 1; }
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORNSFX_FUZZ=ON -DVORNSFX_SANITIZE=ON >/dev/null
cmake --build build/fuzz --target extract_fuzz
mkdir -p build/fuzz/seeds build/fuzz/findings
find ../shared/corpus -name '*.lz?' -size -200k -exec cp {} build/fuzz/seeds/ \;
build/fuzz/tests/fuzz/extract_fuzz "$(pwd)/build/fuzz/seeds" -max_total_time="$seconds" \
  -max_len=8192 -timeout=30 -artifact_prefix="$(pwd)/build/fuzz/findings/" 2>&1 |
  grep -v '^Error: \|^Vorn SFX: ' | tail -n 20
