#!/usr/bin/env bash
# Runs the Windows stub, vornsfx.exe, under Wine on one virtual display:
#   (a) a payload without configuration extracts into the current folder,
#       with the same bytes and times as the native stub, exit status 0;
#   (b) a damaged entry brings up its message box; after OK the earlier
#       files stay, the later ones are never written, exit status 0;
#   (c) the abort button pressed during a large entry deletes that entry's
#       file and keeps the earlier ones, exit status 0;
#   (d) a screenshot of the progress window during (c), for a human to look
#       at: build/wine-shots/progress.png (and the message box of (b) in
#       build/wine-shots/damaged.png).
#
# Usage: run_wine_tests.sh [NATIVE_BUILD_DIR] [WIN32_BUILD_DIR]
# Every run makes its own Wine prefix under the win32 build folder.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
native=$(cd "${1:-$root/build/native}" && pwd)
win32=$(cd "${2:-$root/build/win32}" && pwd)
exe=$win32/vornsfx.exe
native_stub=$native/vornsfx
make_payload=$native/tests/wine/wine_payload
work=$win32/wine-tests
shots=$root/build/wine-shots

for tool in wine wineboot wineserver Xvfb xvfb-run xdotool import; do
  command -v "$tool" >/dev/null || { echo "wine tests: $tool is missing (scripts/deps.sh)"; exit 1; }
done
for file in "$exe" "$native_stub" "$make_payload"; do
  [ -x "$file" ] || [ -f "$file" ] || { echo "wine tests: $file has not been built"; exit 1; }
done

export WINEPREFIX=$win32/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=ja_JP.UTF-8
unset LC_ALL LC_CTYPE LC_MESSAGES

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok:   $*"; }

xvfb_pid=""
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

# ---- A fresh prefix, made and used under the Japanese locale -----------------

rm -rf "$WINEPREFIX" "$work"
mkdir -p "$work" "$shots"
echo "wine tests: creating the Wine prefix"
timeout 300 xvfb-run -a wineboot -i >/dev/null 2>&1 || { echo "wine tests: wineboot failed"; exit 1; }
# There is no window manager on the virtual display: let Wine draw the frames
# and captions itself, so the screenshot shows the title and the X window of
# a Windows window spans its whole frame.
timeout 120 xvfb-run -a wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 \
  || { echo "wine tests: cannot set up the prefix"; exit 1; }
wineserver -w

# One virtual display for all runs.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "wine tests: Xvfb did not start"; exit 1; }
export DISPLAY=":$(cat "$work/display")"

# ---- Helpers -----------------------------------------------------------------

# The id of the first visible window whose title matches, waiting up to
# $2 seconds; nothing when none appears.
find_window() {
  local name=$1 seconds=$2 id
  for _ in $(seq $((seconds * 10))); do
    id=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# Starts a self-extracting file under Wine in folder $2, in the background;
# its pid is in $run_pid.
start_run() {
  local sfx=$1 folder=$2
  mkdir -p "$folder"
  # The progress window opens below the mouse cursor: keep it on the screen.
  xdotool mousemove 400 300
  (cd "$folder" && exec timeout 600 wine "$sfx" </dev/null >/dev/null 2>&1) &
  run_pid=$!
}

# Waits for the run; its exit status lands in $status.
finish_run() {
  status=0
  wait "$run_pid" || status=$?
}

# Relative path, size and modification time (whole seconds) of every file.
listing() {
  (cd "$1" && find . -type f -printf '%P %s %TY-%Tm-%Td %TH:%TM:%.2TS\n' | sort)
}

# ---- Fixtures ----------------------------------------------------------------

data=$work/data
mkdir -p "$data"
printf 'Hello from the archive.\r\n' >"$data/hello.txt"
printf 'Read me first.\n' >"$data/guide.txt"
head -c 100000 /dev/urandom >"$data/random.bin"
: >"$data/empty.txt"
printf 'one\n' >"$data/one.txt"
printf 'two, damaged on the way\n' >"$data/two.txt"
printf 'three\n' >"$data/three.txt"

# ---- (a) A payload without configuration -------------------------------------

entries_a=("hello.txt=$data/hello.txt" "docs\\guide.txt=$data/guide.txt"
           "data/random.bin=$data/random.bin" "empty.txt=$data/empty.txt")
"$make_payload" "$exe" "$work/plain.exe" "${entries_a[@]}"
"$make_payload" "$native_stub" "$work/plain-native" "${entries_a[@]}"
chmod +x "$work/plain-native"

(mkdir -p "$work/a-native" && cd "$work/a-native" && timeout 120 "$work/plain-native" </dev/null >/dev/null 2>&1) \
  || fail "(a) the native stub did not extract the plain payload"
start_run "$work/plain.exe" "$work/a-wine"
finish_run
if [ "$status" != 0 ]; then
  fail "(a) exit status $status, expected 0"
elif ! diff -r "$work/a-native" "$work/a-wine" >/dev/null; then
  fail "(a) Wine and native extraction differ: $(diff -rq "$work/a-native" "$work/a-wine" | head -n 3)"
elif [ "$(listing "$work/a-native")" != "$(listing "$work/a-wine")" ]; then
  fail "(a) times differ: native $(listing "$work/a-native" | tr '\n' ';') wine $(listing "$work/a-wine" | tr '\n' ';')"
elif ! cmp -s "$work/a-wine/data/random.bin" "$data/random.bin"; then
  fail "(a) data/random.bin differs from its source"
else
  pass "(a) unconfigured payload: same files and times as the native stub"
fi

# ---- (b) A damaged entry -----------------------------------------------------

"$make_payload" "$exe" "$work/damaged.exe" "one.txt=$data/one.txt" \
  --bad-crc "two.txt=$data/two.txt" "three.txt=$data/three.txt"
start_run "$work/damaged.exe" "$work/b"
# A message box without a caption of its own is titled "エラー" (Error).
if box=$(find_window 'エラー' 120); then
  sleep 0.3
  import -window root "$shots/damaged.png" || fail "(b) no screenshot"
  xdotool windowfocus --sync "$box"
  xdotool key Return
else
  fail "(b) no message box for the damaged entry"
  kill "$run_pid" 2>/dev/null || true
fi
finish_run
if [ "$status" != 0 ]; then
  fail "(b) exit status $status, expected 0"
elif ! cmp -s "$work/b/one.txt" "$data/one.txt"; then
  fail "(b) the entry before the damaged one is missing or wrong"
elif [ -e "$work/b/three.txt" ]; then
  fail "(b) the entry after the damaged one was written"
else
  pass "(b) damaged entry: message box, earlier file kept, walk stopped"
fi

# ---- (c) and (d) Abort during a large entry, with a screenshot ---------------

# The large entry sits deep in folders with Japanese names, so the status line
# has to shorten its path.
big_name=$(printf '%s' 'インストール/データ/大きなファイル/とても長い名前のアーカイブ項目.bin' | iconv -f UTF-8 -t CP932)
big_unix='インストール/データ/大きなファイル/とても長い名前のアーカイブ項目.bin'
head -c $((1024 * 1024 * 1024)) /dev/zero >"$data/big.bin"
"$make_payload" "$exe" "$work/large.exe" "first.txt=$data/one.txt" "$big_name=$data/big.bin"
rm -f "$data/big.bin"

start_run "$work/large.exe" "$work/c"
aborted=0
if window=$(find_window '^Vorn SFX$' 120); then
  # Wait until the large entry is being written, then look and press.
  for _ in $(seq 600); do
    [ -s "$work/c/$big_unix" ] && break
    sleep 0.1
  done
  sleep 0.3
  import -window root "$shots/progress.png" || fail "(d) no screenshot"
  # The abort button: client (65, 50), 88 by 19 pixels. The window's frame is
  # 3 pixels wide and its caption ends 22 pixels below the window's top.
  xdotool mousemove --window "$window" $((3 + 65 + 44)) $((22 + 50 + 9)) click 1
  aborted=1
else
  fail "(c) the progress window did not appear"
  kill "$run_pid" 2>/dev/null || true
fi
finish_run
if [ "$aborted" = 1 ]; then
  if [ "$status" != 0 ]; then
    fail "(c) exit status $status, expected 0"
  elif ! cmp -s "$work/c/first.txt" "$data/one.txt"; then
    fail "(c) the file before the aborted entry is missing or wrong"
  elif [ -e "$work/c/$big_unix" ]; then
    fail "(c) the aborted entry's file remains ($(stat -c %s "$work/c/$big_unix") bytes)"
  else
    pass "(c) abort: the large entry's file is gone, the earlier file stays"
  fi
fi
rm -f "$work/large.exe"
[ -s "$shots/progress.png" ] && pass "(d) screenshot in $shots/progress.png"

if [ "$failures" -gt 0 ]; then
  echo "wine tests: $failures failed"
  exit 1
fi
echo "wine tests: all passed"
