#!/usr/bin/env bash
# The packer's benchmark: vornsfx-pack --from-dir at each method and level
# against zip -9, gzip -6, gzip -9 and Debian's Java LZH library (-lh7-),
# on the same folders, in one run: archive size, its ratio to zip -9's, and
# the median wall and CPU time of several runs, one command after another.
#
#   bash bench/pack_bench.sh [RUNS] [SET...]
#
# RUNS defaults to 3. The sets, made under build/bench-pack on the first run:
#   exe   Windows programs and libraries: Wine's 32-bit DLLs and EXEs
#         (PE files such as a program distribution holds), about 35 MB;
#   text  C and C++ headers from /usr/include, about 10 MB.
# Needs the native build (scripts/build.sh) and scripts/deps.sh's packages.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
shift || true
sets=("$@")
[ ${#sets[@]} -gt 0 ] || sets=(exe text)

pack=build/native/tools/pack/vornsfx-pack
stub=build/native/vornsfx
jlha_classes=build/native/bench/jlha
work=build/bench-pack
stub_size=$(grep -o 'VORNSFX_PAYLOAD_OFFSET:STRING=[0-9]*' build/native/CMakeCache.txt | cut -d= -f2)
mkdir -p "$work"

# Copies files (NUL-separated on stdin) into $1 until $2 bytes are there,
# leaving out a name that differs from one taken only in case (Windows
# holds one of them only, and the packer refuses such a folder).
fill() {
  local into=$1 limit=$2 total=0 f size
  mkdir -p "$into"
  declare -A taken=()
  while IFS= read -r -d '' f; do
    size=$(stat -c %s "$f")
    local lower=${f##*/}
    lower=${lower,,}
    [ $((total + size)) -le "$limit" ] && [ -z "${taken[$lower]:-}" ] || continue
    cp "$f" "$into/"
    taken[$lower]=1
    total=$((total + size))
  done
}
if [ ! -d "$work/exe" ]; then
  wine_dir=/usr/lib/i386-linux-gnu/wine/i386-windows
  [ -d "$wine_dir" ] || { echo "no $wine_dir: install wine32 (scripts/deps.sh)" >&2; exit 1; }
  # Every 9th file by name that is larger than 64 KB: a spread of sizes.
  find "$wine_dir" -maxdepth 1 -type f \( -name '*.dll' -o -name '*.exe' \) -size +64k -print0 |
    sort -z | awk 'BEGIN { RS = ORS = "\0" } NR % 9 == 0' | fill "$work/exe.tmp" 36000000
  mv "$work/exe.tmp" "$work/exe"
fi
if [ ! -d "$work/text" ]; then
  find /usr/include -type f -name '*.h' -print0 | sort -z | fill "$work/text.tmp" 10000000
  mv "$work/text.tmp" "$work/text"
fi

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs "$@" $runs times; sets wall and cpu to the medians in seconds.
measure() {
  local walls=() cpus=() i t
  for ((i = 0; i < runs; ++i)); do
    t=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1; } 2>&1 | tail -n 1)
    walls+=("$(echo "$t" | awk '{ print $1 }')")
    cpus+=("$(echo "$t" | awk '{ print $2 + $3 }')")
  done
  wall=$(printf '%s\n' "${walls[@]}" | median)
  cpu=$(printf '%s\n' "${cpus[@]}" | median)
}

for set in "${sets[@]}"; do
  input=$work/$set
  files=("$input"/*)
  bytes=$(cat "${files[@]}" | wc -c)
  out=$work/out
  rm -rf "$out" && mkdir -p "$out"
  rows=()
  add() {  # name, archive size
    rows+=("$1|$2")
    printf '%-22s %12s bytes  %6.2f %%  wall %6.2f s  cpu %6.2f s\n' "$1" "$2" \
      "$(echo "$2 $bytes" | awk '{ print 100 * $1 / $2 }')" "$wall" "$cpu" >&2
    walls["$1"]=$wall cpus["$1"]=$cpu
  }
  declare -A walls=() cpus=()

  measure sh -c 'rm -f "$0" && zip -q -9 -j "$0" "$@"' "$out/zip9.zip" "${files[@]}"
  zip_size=$(stat -c %s "$out/zip9.zip")
  add "zip -9" "$zip_size"
  for g in 6 9; do
    measure sh -c 'exec gzip -'"$g"' -c "$@" > "$0"' "$out/gzip$g.gz" "${files[@]}"
    add "gzip -$g" "$(stat -c %s "$out/gzip$g.gz")"
  done
  if [ -f "$jlha_classes/WriteArchive.class" ]; then
    measure java -cp "/usr/share/java/jlha.jar:$jlha_classes" WriteArchive "$out/java.lzh" -lh7- 2 "${files[@]}"
    add "Java library -lh7-" "$(stat -c %s "$out/java.lzh")"
  fi
  for method in lh5 lh6 lh7; do
    levels="1 6 9"
    [ "$method" = lh7 ] && levels="1 2 3 4 5 6 7 8 9"
    for level in $levels; do
      measure "$pack" --stub "$stub" -o "$out/pack.sfx" --no-config --method "$method" --level "$level" --from-dir "$input"
      # The archive alone: the file less the stub and the one-byte block.
      add "vornsfx-pack $method -$level" $(($(stat -c %s "$out/pack.sfx") - stub_size - 1))
    done
  done

  echo
  echo "$set: ${#files[@]} files, $bytes bytes; median of $runs runs on $(nproc) cores"
  echo
  echo "| compressor | archive bytes | ratio | of zip -9 | wall s | MB/s | CPU s |"
  echo "|---|---:|---:|---:|---:|---:|---:|"
  for row in "${rows[@]}"; do
    name=${row%%|*} size=${row##*|}
    w=${walls[$name]} c=${cpus[$name]}
    echo "$name $size $bytes $zip_size $w $c" | awk '{
      n = NF; c = $n; w = $(n - 1); z = $(n - 2); b = $(n - 3); s = $(n - 4);
      name = $1; for (i = 2; i <= n - 5; ++i) name = name " " $i;
      printf "| %s | %d | %.1f %% | %.1f %% | %.2f | %.1f | %.2f |\n", name, s, 100 * s / b, 100 * s / z, w, b / w / 1e6, c }'
  done
  echo
done
