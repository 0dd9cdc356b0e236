#!/usr/bin/env bash
# Builds everything and runs the main job:
#   1. packs examples/sample into a self-extracting file for Windows,
#      out/demo/sample-setup.exe, and shows its configuration block;
#   2. packs the same folder for the Linux stand-in and extracts it into
#      out/demo/native;
#   3. runs the Windows file under Wine on a virtual display and takes a
#      screenshot of the progress window: out/demo/progress.png.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/deps.sh
bash scripts/build.sh

out=$root/out/demo
rm -rf "$out"
mkdir -p "$out"
pack=build/native/tools/pack/vornsfx-pack
block=(--title "Vorn SFX サンプル" --dest 'Vorn\Sample' --program-files
       --link-target 'readme.txt' --start-menu checked --desktop offered --send-to off
       --launch 'readme.txt' --shortcut-name 'Vorn サンプル')

echo "== 1. The self-extracting file for Windows"
"$pack" --stub build/win32/vornsfx.exe -o "$out/sample-setup.exe" "${block[@]}" \
  --from-dir examples/sample
echo "Wrote $out/sample-setup.exe:"
"$pack" --show "$out/sample-setup.exe"

echo
echo "== 2. The same archive on the Linux stand-in"
"$pack" --stub build/native/vornsfx -o "$out/sample-setup" --no-config --from-dir examples/sample
mkdir -p "$out/native"
(cd "$out/native" && "$out/sample-setup" </dev/null)
echo "Extracted into $out/native:"
(cd "$out/native" && find . -type f | sort | iconv -f CP932 -t UTF-8)

echo
echo "== 3. Under Wine, with a large entry so that the window stays a while"
. tests/wine/wine_env.sh
trap wine_cleanup EXIT
mkdir -p "$out/wine-src" "$out/wine-run"
cp -r examples/sample/. "$out/wine-src/"
mkdir -p "$out/wine-src/データ"
head -c $((256 * 1024 * 1024)) /dev/zero >"$out/wine-src/データ/大きなファイル.bin"
"$pack" --stub build/win32/vornsfx.exe -o "$out/large-setup.exe" --title "Vorn SFX サンプル" \
  --from-dir "$out/wine-src"
rm -rf "$out/wine-src"
wine_session "$out/wineprefix" "$out"
xdotool mousemove 500 300
(cd "$out/wine-run" && timeout 600 wine "$out/large-setup.exe" </dev/null >/dev/null 2>&1) &
run=$!
if find_window '^Vorn SFX' 120 >/dev/null; then
  for _ in $(seq 300); do
    [ -s "$out/wine-run/データ/大きなファイル.bin" ] && break
    sleep 0.1
  done
  import -window root "$out/progress.png"
  echo "Screenshot of the progress window: $out/progress.png"
else
  echo "The progress window did not appear" >&2
fi
wait "$run"
rm -f "$out/large-setup.exe"
echo "Extracted under Wine into $out/wine-run:"
(cd "$out/wine-run" && find . -type f -printf '%P %s bytes\n' | sort)
