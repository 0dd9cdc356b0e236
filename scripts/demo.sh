#!/usr/bin/env bash
# Builds everything and runs the main job:
#   1. packs examples/sample into a configured self-extracting file for
#      Windows, out/demo/sample-setup.exe, and shows its configuration block;
#   2. packs the same folder for the Linux stand-in and runs it without a
#      terminal: it extracts into out/demo/native/... and makes its shortcuts
#      (desktop entries) under the scratch home out/demo/home;
#   3. runs the Windows file under Wine on a virtual display: a screenshot of
#      the options dialog (out/demo/dialog.png), OK, a screenshot of the
#      progress window (out/demo/progress.png), then the shortcuts it made
#      and the file it opened (out/demo/opened.png), listed.
# Nothing large stays behind: the Wine prefix and the large entry are removed.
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
       --link-target 'readme.txt' --start-menu checked --desktop checked --send-to offered
       --launch 'readme.txt' --shortcut-name 'Vorn サンプル')

echo "== 1. The self-extracting file for Windows"
"$pack" --stub build/win32/vornsfx.exe -o "$out/sample-setup.exe" "${block[@]}" \
  --from-dir examples/sample
echo "Wrote $out/sample-setup.exe:"
"$pack" --show "$out/sample-setup.exe"

echo
echo "== 2. The same file on the Linux stand-in, without a terminal"
# The stand-in maps C: to a folder of ours, and its desktop entries go to
# the XDG folders of a scratch home; the xdg-open it finds first only notes
# what it was asked to open.
"$pack" --stub build/native/vornsfx -o "$out/sample-setup" "${block[@]}" --from-dir examples/sample
mkdir -p "$out/native/c" "$out/home/Desktop" "$out/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >"%s"\n' "$out/opened-native.txt" >"$out/bin/xdg-open"
chmod +x "$out/bin/xdg-open"
(cd "$out/native" && HOME="$out/home" XDG_DATA_HOME="$out/home/.local/share" \
   XDG_CONFIG_HOME="$out/home/.config" VORNSFX_DRIVES="$out/native" \
   PATH="$out/bin:$PATH" "$out/sample-setup" </dev/null 2>&1 | cat)
echo "Extracted into $out/native/c/Program Files/Vorn/Sample:"
(cd "$out/native/c/Program Files/Vorn/Sample" && find . -type f | sort | iconv -f CP932 -t UTF-8)
echo "Shortcuts (desktop entries) under $out/home:"
(cd "$out/home" && find . -name '*.desktop' | sort | iconv -f CP932 -t UTF-8)
for _ in $(seq 50); do [ -s "$out/opened-native.txt" ] && break; sleep 0.1; done
echo "Opened with xdg-open: $(cat "$out/opened-native.txt" 2>/dev/null)"

echo
echo "== 3. Under Wine: the dialog, the progress window, the shortcuts and the launch"
. tests/wine/wine_env.sh
prefix=$root/build/demo-wineprefix
cleanup() {
  wine_cleanup
  rm -rf "$prefix" "$out/wine-src" "$out/large-setup.exe"
}
trap cleanup EXIT
# A large entry keeps the progress window up long enough to look at it.
mkdir -p "$out/wine-src"
cp -r examples/sample/. "$out/wine-src/"
mkdir -p "$out/wine-src/データ"
head -c $((192 * 1024 * 1024)) /dev/zero >"$out/wine-src/データ/大きなファイル.bin"
"$pack" --stub build/win32/vornsfx.exe -o "$out/large-setup.exe" "${block[@]}" --from-dir "$out/wine-src"
rm -rf "$out/wine-src"
wine_session "$prefix" "$out/wine"
# As on Windows, a text file opens with Notepad (a new prefix has the
# command for text files, but no .txt associated with it).
wine reg add 'HKCR\.txt' /ve /d txtfile /f >/dev/null 2>&1
dest="$prefix/drive_c/Program Files/Vorn/Sample"
xdotool mousemove 400 260
(cd "$out/wine" && timeout 600 wine "$out/large-setup.exe" </dev/null >/dev/null 2>&1) &
run=$!
if dialog=$(find_window '^Vorn SFX' 120); then
  sleep 0.5
  import -window root "$out/dialog.png"
  echo "Screenshot of the options dialog: $out/dialog.png"
  xdotool windowfocus --sync "$dialog"
  xdotool key Return
  for _ in $(seq 300); do
    [ -s "$dest/データ/大きなファイル.bin" ] && break
    sleep 0.1
  done
  import -window root "$out/progress.png"
  echo "Screenshot of the progress window: $out/progress.png"
else
  echo "The options dialog did not appear" >&2
fi
wait "$run" || echo "The run ended with status $?" >&2
# The launch opens readme.txt with its default program, Wine's Notepad.
if find_window 'readme' 30 >/dev/null; then
  sleep 0.5
  import -window root "$out/opened.png"
  echo "Screenshot of the opened file: $out/opened.png"
fi
echo "Extracted under Wine into C:\\Program Files\\Vorn\\Sample:"
rm -f "$dest/データ/大きなファイル.bin"
(cd "$dest" && find . -type f -printf '%P %s bytes\n' | sort)
echo "(and データ/大きなファイル.bin, 192 MiB of zeros, removed again)"
echo "Shortcuts it made:"
(cd "$prefix/drive_c" && find ProgramData/Microsoft/Windows/'Start Menu' users -name '*.lnk' | sort)
