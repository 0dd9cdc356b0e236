#!/usr/bin/env bash
# Runs the fuzz targets with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer, each for SECONDS (default 120):
#
#   bash scripts/fuzz.sh [TARGET|all] [SECONDS]
#
# TARGET is header (the entry header reader, in memory), decode (the decoder
# frame with every method, in memory), narrow (the same with the Windows
# build's 32-bit bit buffer) or walk (the whole archive walk, in a scratch
# tree on disk); all runs the four in turn. Seeded with the archives
# of ../shared/corpus; what each target learns is kept in
# build/fuzz/corpus/TARGET for the next run. A crash, a hang (libFuzzer's
# timeout) or a leak is saved in build/fuzz/findings/ and makes the script
# fail, after the other targets have run.
set -uo pipefail
cd "$(dirname "$0")/.."
target=${1:-all}
if [[ $target =~ ^[0-9]+$ ]]; then
  set -- all "$target"
  target=all
fi
seconds=${2:-120}
case $target in
  header | decode | narrow | walk) targets=("$target") ;;
  all) targets=(header decode narrow walk) ;;
  *) echo "usage: scripts/fuzz.sh [header|decode|narrow|walk|all] [SECONDS]" >&2; exit 2 ;;
esac
command -v clang++ >/dev/null || { echo "fuzz: clang++ is needed (scripts/deps.sh)" >&2; exit 1; }

here=$(pwd)
out=$here/build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORNSFX_FUZZ=ON -DVORNSFX_SANITIZE=ON >/dev/null || exit 1
cmake --build "$out" --target header_fuzz decode_fuzz decode_narrow_fuzz extract_fuzz decode_seeds || exit 1

# Seeds: the corpus's archives as they are, and their compressed entries in
# the decoder target's layout.
mkdir -p "$out/seeds/archives" "$out/seeds/decode" "$out/findings" "$out/scratch"
if [ -d ../shared/corpus ]; then
  find ../shared/corpus -name '*.lz?' -size -200k -exec cp {} "$out/seeds/archives/" \;
  find ../shared/corpus -name '*.lz?' -exec "$out/tests/fuzz/decode_seeds" "$out/seeds/decode" {} + >/dev/null
else
  echo "fuzz: no ../shared/corpus, starting without seeds" >&2
fi

status=0
for t in "${targets[@]}"; do
  case $t in
    header) binary=header_fuzz; seeds=archives; options=(-max_len=8192 -timeout=20) ;;
    decode) binary=decode_fuzz; seeds=decode; options=(-max_len=4096 -timeout=20) ;;
    narrow) binary=decode_narrow_fuzz; seeds=decode; options=(-max_len=4096 -timeout=20) ;;
    walk) binary=extract_fuzz; seeds=archives; options=(-max_len=8192 -timeout=30) ;;
  esac
  mkdir -p "$out/corpus/$t"
  echo "== $t: $seconds s"
  # The stub's message boxes print one line each on stderr, and libFuzzer
  # reports every input it keeps and its dictionary: left out here.
  VORNSFX_FUZZ_SCRATCH=$out/scratch "$out/tests/fuzz/$binary" "$out/corpus/$t" "$out/seeds/$seeds" \
    -max_total_time="$seconds" "${options[@]}" -print_final_stats=1 \
    -artifact_prefix="$out/findings/$t-" 2>&1 |
    grep -av '^Error: \|^Vorn SFX: \|^#[0-9]*	\(NEW\|REDUCE\|pulse\)\|^\("\|######\|.NEW_FUNC\)'
  rc=${PIPESTATUS[0]}
  if [ "$rc" -ne 0 ]; then
    echo "== $t: FAILED (exit $rc), see build/fuzz/findings/"
    status=1
  fi
done
# What a crashed walk left of its scratch tree.
rm -rf "$out/scratch"
exit $status
