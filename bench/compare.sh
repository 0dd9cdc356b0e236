#!/usr/bin/env bash
# Extracts the same archives with the native stub, Debian's 7-Zip (7z) and
# Debian's lhasa, in turn, and prints per archive and program the median
# processor time (user + system) and peak memory of whole runs.
#
#   bench/compare.sh [RUNS] [OTHER_STUB]
#
# The archives are the benchmarks' 32 MiB of mixed data as one entry each,
# -lh1-, -lh5-, -lh6- and -lh7-, written by Debian's libjlha-java and kept
# in build/native/bench/compare. OTHER_STUB, when given (an earlier build
# of build/native/vornsfx), runs as a fourth program. RUNS is 7 by default.
# Needs a native build, java, p7zip-full, lhasa and /usr/bin/time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
native=$root/build/native
runs=${1:-7}
other=${2:-}
data=$native/bench/compare
mkdir -p "$data"
out=$(mktemp -d /tmp/vornsfx-compare-XXXXXX)
trap 'rm -rf "$out"' EXIT

[ -f "$data/mixed.bin" ] || "$native/bench/decode_speed" --write-mixed "$data/mixed.bin"
for m in lh1 lh5 lh6 lh7; do
  [ -f "$data/$m.lzh" ] ||
    java -cp "/usr/share/java/jlha.jar:$native/tests/jlha" WriteArchive "$data/$m.lzh" "-$m-" 1 "$data/mixed.bin"
  "$native/tools/pack/vornsfx-pack" --stub "$native/vornsfx" --no-config -o "$data/$m.sfx" "$data/$m.lzh"
  [ -z "$other" ] ||
    "$native/tools/pack/vornsfx-pack" --stub "$other" --no-config -o "$data/$m-other.sfx" "$data/$m.lzh"
done
chmod +x "$data"/*.sfx

# One run of a program: "CPU_SECONDS PEAK_KB" on stdout.
measure() {
  local name=$1 m=$2 dir=$out/$1
  rm -rf "$dir" && mkdir -p "$dir"
  local cmd
  case $name in
    stub) cmd=("$data/$m.sfx") ;;
    other) cmd=("$data/$m-other.sfx") ;;
    7z) cmd=(7z x -y -bd "-o$dir" "$data/$m.lzh") ;;
    lhasa) cmd=(lhasa "-xfqw=$dir" "$data/$m.lzh") ;;
  esac
  # bash's own clock for the processor time (to the millisecond; time's
  # %U and %S are in hundredths), time's %M for the peak.
  local TIMEFORMAT='%3U %3S'
  { time (cd "$dir" && /usr/bin/time -f '%M' -o "$out/peak" "${cmd[@]}" </dev/null >/dev/null 2>&1); } 2>"$out/cpu"
  cmp -s "$data/mixed.bin" "$dir/mixed.bin" || { echo "compare: $name -$m- extracted something else" >&2; exit 1; }
  awk -v peak="$(cat "$out/peak")" '{ printf "%.3f %d\n", $1 + $2, peak }' "$out/cpu"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-6s %-7s %10s %12s\n' method program "cpu s" "peak KB"
for m in lh1 lh5 lh6 lh7; do
  programs=(stub)
  [ -z "$other" ] || programs=(other stub)
  [ "$m" = lh1 ] || programs+=(7z)
  programs+=(lhasa)
  declare -A cpu=() peak=()
  for ((i = 0; i < runs; ++i)); do
    for p in "${programs[@]}"; do
      read -r c k < <(measure "$p" "$m")
      cpu[$p]+="$c "
      peak[$p]+="$k "
    done
  done
  for p in "${programs[@]}"; do
    printf '%-6s %-7s %10s %12s\n' "-$m-" "$p" "$(tr ' ' '\n' <<<"${cpu[$p]}" | grep . | median)" \
      "$(tr ' ' '\n' <<<"${peak[$p]}" | grep . | median)"
  done
done
