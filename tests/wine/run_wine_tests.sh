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
#       build/wine-shots/damaged.png);
#   (l) with the mouse cursor at (500, 400) the progress window stands at
#       (390, 432), 220 by 100 pixels;
#   (m) Alt+F4 on the progress window during a large entry stops the run:
#       that entry's file is deleted, the earlier one stays, exit status 0;
# and a configured payload, its options dialog driven with the keyboard:
#   (e) a destination typed over the selected default and confirmed with
#       Enter gets the files, nothing is written elsewhere, exit status 0;
#   (f) the checked Start menu and desktop boxes give shortcuts in the
#       common Programs folder and the common Desktop, named after the link
#       target's file name, pointing at it in the typed destination, which
#       is also their working folder;
#   (g) a forced box, disabled, gives its shortcut (Send To) although its
#       mnemonic is pressed;
#   (h) the launch file, a batch file, runs and leaves its marker;
#   (i) a box offered unchecked and left alone gives no shortcut, while the
#       Start menu one carries the configured name;
#   (j) Esc leaves no destination, file or shortcut, exit status 0;
#   (k) a screenshot of the dialog with its Japanese labels:
#       build/wine-shots/dialog.png;
# and no DLL from the folder a program was started from:
#   (o1) the stub's first call is SetDefaultDllDirectories for the system
#       folder, and it succeeds;
#   (o2) DLLs loaded by name with that restriction (the stub's own function,
#       in dll_probe.exe) come from the system folder, not the copies of our
#       own making planted beside the program, which do load without it;
# and the execution level the packer writes into the manifest:
#   (p) with each level, Wine takes the manifest (the common controls of
#       version 6) and the file extracts;
# and a packed file signed with a throw-away certificate:
#   (q) it verifies, and extracts the same files as unsigned, with no
#       message and no stray file, also from an archive whose writer left
#       out its end marker; --list, --test and --show read it;
# and the relocations that ASLR needs:
#   (r) a packed file moved to another base address extracts an entry of
#       each method (and (i) runs such a file through the dialog and the
#       shortcuts);
# and, printed rather than judged (the machine's speed varies):
#   (n) the decoder's speed in the Windows build (decode_speed.exe) against
#       the native one, on the benchmarks' 32 MiB of mixed data as one
#       -lh5- entry written by the Java library; both must decode it to its
#       CRC.
# Before all that, objdump has to read vornsfx.exe as a PE file.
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
pack=$native/tools/pack/vornsfx-pack
corpus=$(cd "$root/.." && pwd)/shared/corpus
work=$win32/wine-tests
shots=$root/build/wine-shots

for file in "$exe" "$native_stub" "$make_payload" "$pack" "$win32/tests/wine/planted.dll" "$win32/tests/wine/dll_probe.exe"; do
  [ -x "$file" ] || [ -f "$file" ] || { echo "wine tests: $file has not been built"; exit 1; }
done

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok:   $*"; }

i686-w64-mingw32-objdump -p "$exe" >/dev/null && pass "objdump reads vornsfx.exe as a PE file" || fail "objdump cannot read vornsfx.exe as a PE file"

. "$root/tests/wine/wine_env.sh"
trap wine_cleanup EXIT
rm -rf "$work"
mkdir -p "$work" "$shots"
wine_session "$win32/wineprefix" "$work" || exit 1

# ---- Helpers -----------------------------------------------------------------

# Starts a self-extracting file under Wine in folder $2, in the background,
# with the mouse cursor at $3 $4 (400 300 when not given); its pid is in
# $run_pid.
start_run() {
  local sfx=$1 folder=$2
  mkdir -p "$folder"
  # The progress window opens below the mouse cursor: keep it on the screen.
  xdotool mousemove "${3:-400}" "${4:-300}"
  (cd "$folder" && exec timeout 600 wine "$sfx" </dev/null >/dev/null 2>&1) &
  run_pid=$!
}

# Waits for the run; its exit status lands in $status.
finish_run() {
  status=0
  wait "$run_pid" || status=$?
}

# Runs $1 under Wine in folder $2 in the foreground; its exit status lands
# in $status. A run held by a message box, or by a crash, is ended after a
# minute (124), with whatever else runs in the prefix.
run_in() {
  mkdir -p "$2"
  status=0
  (cd "$2" && timeout 60 wine "$1" </dev/null >/dev/null 2>&1) || status=$?
  [ "$status" != 124 ] || wineserver -k
}

# Relative path, size, modification time (whole seconds) and MD5 of every
# file, one line each. The Linux stand-in names files with the archive's
# Shift-JIS bytes, Wine with UTF-8: `listing DIR cp932` converts the former.
listing() {
  (cd "$1" && find . -type f -printf '%P\t%s\t%TY-%Tm-%Td %TH:%TM:%.2TS\n' | sort |
     while IFS=$'\t' read -r path size time; do
       printf '%s %s %s %s\n' "$path" "$size" "$time" "$(md5sum <"$path" | cut -c1-32)"
     done) |
    if [ "${2:-}" = cp932 ]; then iconv -f CP932 -t UTF-8; else cat; fi | sort
}

# The self-extracting file $1 made for a base address 16 MiB above its own,
# as $2: every fixup of its base relocations applied and that base in its
# header, so that the loader, which puts a program at its base when it can,
# has nothing left to relocate. An absolute address the relocations missed
# still points at the old place, and the run fails.
rebase() {
  /usr/bin/python3 "$root/tests/e2e/pe_facts.py" "$1" "$2" >/dev/null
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

# ---- (a) Payloads without configuration --------------------------------------

# Extracts the self-extracting files $sfx_native and $sfx_wine into fresh
# folders a-native/$1 and a-wine/$1 and compares what came out.
compare_with_native() {
  local name=$1
  mkdir -p "$work/a-native/$name"
  (cd "$work/a-native/$name" && timeout 120 "$sfx_native" </dev/null >/dev/null 2>&1) \
    || { fail "(a) $name: the native stub failed"; return; }
  if [ -z "$(listing "$work/a-native/$name")" ]; then
    echo "skip: (a) $name: the native stub extracts nothing from it (yet)"
    return
  fi
  start_run "$sfx_wine" "$work/a-wine/$name"
  finish_run
  local native_files wine_files
  native_files=$(listing "$work/a-native/$name" cp932)
  wine_files=$(listing "$work/a-wine/$name")
  if [ "$status" != 0 ]; then
    fail "(a) $name: exit status $status, expected 0"
  elif [ "$native_files" != "$wine_files" ]; then
    fail "(a) $name: Wine and native differ:"
    diff <(echo "$native_files") <(echo "$wine_files") | head -n 10
  else
    pass "(a) $name: same files, bytes and times as the native stub"
  fi
}

# A folder packed by our packer, level-2 headers: with each method, at a
# fast, the default and the top level; a program larger than one of the
# encoder's pieces, text, and bytes that do not shrink (stored).
tree=$work/tree
mkdir -p "$tree/docs/日本語" "$tree/data"
cp "$data/hello.txt" "$tree/hello.txt"
cp "$data/guide.txt" "$tree/docs/guide.txt"
cp "$data/one.txt" "$tree/docs/日本語/説明.txt"
cp "$data/random.bin" "$tree/data/random.bin"
cp "$data/empty.txt" "$tree/empty.txt"
cat "$pack" "$pack" "$pack" > "$tree/data/program.bin"
truncate -s 1500000 "$tree/data/program.bin"
touch -d '2020-02-29 23:59:58' "$tree/hello.txt"
for packing in "lh0 6" "lh5 1" "lh6 9" "lh7 6"; do
  read -r method level <<< "$packing"
  sfx_native=$work/tree-$method-$level-native sfx_wine=$work/tree-$method-$level.exe
  "$pack" --stub "$native_stub" -o "$sfx_native" --no-config --method "$method" --level "$level" --from-dir "$tree" >/dev/null
  "$pack" --stub "$exe" -o "$sfx_wine" --no-config --method "$method" --level "$level" --from-dir "$tree" >/dev/null
  chmod +x "$sfx_native"
  compare_with_native "folder-$method-$level"
  if ! cmp -s "$work/a-wine/folder-$method-$level/data/random.bin" "$data/random.bin" ||
     ! cmp -s "$work/a-wine/folder-$method-$level/data/program.bin" "$tree/data/program.bin" ||
     ! cmp -s "$work/a-wine/folder-$method-$level/docs/日本語/説明.txt" "$data/one.txt"; then
    fail "(a) folder-$method-$level: the files under Wine differ from their sources"
  fi
  rm -rf "$work/a-native/folder-$method-$level" "$work/a-wine/folder-$method-$level" "$sfx_native" "$sfx_wine"
done

# A hand-made level-0 archive with a backslash in a path.
sfx_native=$work/level0-native sfx_wine=$work/level0.exe
entries=("hello.txt=$data/hello.txt" "docs\\guide.txt=$data/guide.txt" "empty.txt=$data/empty.txt")
"$make_payload" "$native_stub" "$sfx_native" "${entries[@]}"
"$make_payload" "$exe" "$sfx_wine" "${entries[@]}"
chmod +x "$sfx_native"
compare_with_native level0

# Every archive of the corpus, from other archivers: every method and header
# level, h2_huge.lzh (423,624,704 bytes out) included. What came out is
# removed after each comparison.
while read -r archive; do
  [ -f "$corpus/$archive" ] || continue
  name=$(echo "$archive" | tr '/' '_')
  sfx_native=$work/$name-native sfx_wine=$work/$name.exe
  "$pack" --stub "$native_stub" -o "$sfx_native" --no-config "$corpus/$archive" >/dev/null
  "$pack" --stub "$exe" -o "$sfx_wine" --no-config "$corpus/$archive" >/dev/null
  chmod +x "$sfx_native"
  compare_with_native "$name"
  rm -rf "$work/a-native/$name" "$work/a-wine/$name" "$sfx_native" "$sfx_wine"
done < <(tail -n +2 "$corpus/MANIFEST.tsv" | cut -f1 | sort -u)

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

# A run of large.exe stopped during its large entry (test $1, folder $2, by
# $3): exit status 0, the earlier file whole, the large entry's file gone.
check_stopped_run() {
  local test=$1 folder=$2 how=$3
  if [ "$status" != 0 ]; then
    fail "($test) exit status $status, expected 0"
  elif ! cmp -s "$folder/first.txt" "$data/one.txt"; then
    fail "($test) the file before the large entry is missing or wrong"
  elif [ -e "$folder/$big_unix" ]; then
    fail "($test) the large entry's file remains after $how ($(stat -c %s "$folder/$big_unix") bytes)"
  else
    pass "($test) $how: the large entry's file is gone, the earlier file stays"
  fi
}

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
[ "$aborted" = 1 ] && check_stopped_run c "$work/c" abort
[ -s "$shots/progress.png" ] && pass "(d) screenshot in $shots/progress.png"

# ---- (l) and (m) The window's place, and Alt+F4 during a large entry --------

start_run "$work/large.exe" "$work/m" 500 400
closed=0
if window=$(find_window '^Vorn SFX$' 120); then
  # Wine draws the frame itself (Managed=N), so the X window spans the whole
  # window, frame and caption included: its place and size are the window's.
  eval "$(xdotool getwindowgeometry --shell "$window")"
  if [ "$X,$Y ${WIDTH}x$HEIGHT" = "390,432 220x100" ]; then
    pass "(l) cursor at (500, 400): the window stands at (390, 432), 220 by 100"
  else
    fail "(l) cursor at (500, 400): the window stands at ($X, $Y), $WIDTH by $HEIGHT"
  fi
  for _ in $(seq 600); do
    [ -s "$work/m/$big_unix" ] && break
    sleep 0.1
  done
  xdotool windowfocus --sync "$window"
  xdotool key alt+F4
  closed=1
else
  fail "(l) the progress window did not appear"
  kill "$run_pid" 2>/dev/null || true
fi
finish_run
[ "$closed" = 1 ] && check_stopped_run m "$work/m" Alt+F4
rm -f "$work/large.exe"

# ---- (e) to (k) The options dialog, driven with the keyboard ----------------

drive=$WINEPREFIX/drive_c
start_menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs"
desktop=$drive/users/Public/Desktop
send_to=$drive/users/$(id -un)/AppData/Roaming/Microsoft/Windows/SendTo

# The shortcuts in folders $@.
shortcuts() {
  find "$@" -maxdepth 1 -name '*.lnk' 2>/dev/null
}

# The shortcut folders are shared by every run in the prefix.
clear_shortcuts() {
  rm -f "$start_menu"/*.lnk "$desktop"/*.lnk "$send_to"/*.lnk
}

# Starts the configured file $1 in folder $2 and gives its dialog, titled
# $dialog_title, the keyboard focus: the edit box, its text selected.
open_dialog() {
  start_run "$1" "$2"
  if ! dialog=$(find_window "^$dialog_title\$" 120); then
    kill "$run_pid" 2>/dev/null || true
    return 1
  fi
  xdotool windowfocus --sync "$dialog"
}

# Whether shortcut $1 points at Windows path $2 and works in folder $3. The
# link holds the target as a string of its own, and the working folder as a
# UTF-16 string after its length, which `strings` may show as one character
# more in front.
names_target() {
  [ -f "$1" ] && strings "$1" | grep -qxF "$2" || return 1
  local line
  while IFS= read -r line; do
    [[ $line == *"$3" ]] && return 0
  done < <(strings -e l "$1")
  return 1
}

app=$work/app
mkdir -p "$app/bin"
head -c 20000 /dev/urandom >"$app/bin/tool.exe"
printf 'Read me.\r\n' >"$app/readme.txt"
printf '@echo off\r\necho launched> "%%~dp0marker.txt"\r\n' >"$app/run.bat"
dialog_title='Vorn SFX テスト'
# Every shortcut checked or forced, the launch file a batch file that leaves
# a marker next to itself.
"$pack" --stub "$exe" -o "$work/full.exe" --title "$dialog_title" --dest 'C:\Default' \
  --link-target 'bin\tool.exe' --start-menu checked --desktop checked --send-to forced \
  --launch run.bat --from-dir "$app" >/dev/null
# The desktop box offered but not checked, a configured shortcut name. (i)
# runs it moved to another base address (see (r)), so that the dialog,
# the shell and the shortcuts run there too.
"$pack" --stub "$exe" -o "$work/offered-packed.exe" --title "$dialog_title" --dest 'C:\Offered' \
  --link-target readme.txt --start-menu checked --desktop offered --send-to off \
  --shortcut-name 'Vorn テスト' --from-dir "$app" >/dev/null
rebase "$work/offered-packed.exe" "$work/offered.exe"

# (e) to (h) and (k): a destination typed over the default and confirmed with
# Enter; the Send To box, forced, cannot be unticked with its mnemonic.
clear_shortcuts
rm -f "$shots/dialog.png"
if open_dialog "$work/full.exe" "$work/e"; then
  sleep 0.3
  import -window root "$shots/dialog.png" || fail "(k) no screenshot"
  xdotool type 'C:\Typed'
  xdotool key alt+t Return
  finish_run
  typed=$drive/Typed
  if [ "$status" != 0 ]; then
    fail "(e) exit status $status, expected 0"
  elif ! cmp -s "$typed/bin/tool.exe" "$app/bin/tool.exe" ||
       ! cmp -s "$typed/readme.txt" "$app/readme.txt"; then
    fail "(e) the files in the typed destination are missing or wrong"
  elif [ -e "$drive/Default" ] || [ -n "$(ls -A "$work/e")" ]; then
    fail "(e) something was written outside the typed destination"
  else
    pass "(e) typed destination: the files extracted there, exit status 0"
  fi
  if names_target "$start_menu/tool.lnk" 'C:\Typed\bin\tool.exe' 'C:\Typed' &&
     names_target "$desktop/tool.lnk" 'C:\Typed\bin\tool.exe' 'C:\Typed'; then
    pass "(f) Start menu and desktop shortcuts tool.lnk to C:\\Typed\\bin\\tool.exe"
  else
    fail "(f) no Start menu or desktop shortcut tool.lnk to C:\\Typed\\bin\\tool.exe"
  fi
  if names_target "$send_to/tool.lnk" 'C:\Typed\bin\tool.exe' 'C:\Typed'; then
    pass "(g) forced Send To shortcut, the box disabled"
  else
    fail "(g) no Send To shortcut although it is forced"
  fi
  # The batch file runs on its own after the program has ended.
  for _ in $(seq 300); do
    [ -s "$typed/marker.txt" ] && break
    sleep 0.1
  done
  if [ "$(tr -d '\r' <"$typed/marker.txt" 2>/dev/null)" = launched ]; then
    pass "(h) the launch file ran in the destination"
  else
    fail "(h) the launch file left no marker in the destination"
  fi
else
  fail "(e) the options dialog did not appear"
  finish_run
fi

# (i) The desktop box offered unchecked and left alone; the default
# destination accepted with Enter; the file moved to another base address.
clear_shortcuts
if open_dialog "$work/offered.exe" "$work/i"; then
  xdotool key Return
  finish_run
  if [ "$status" != 0 ] || ! cmp -s "$drive/Offered/readme.txt" "$app/readme.txt"; then
    fail "(i) the run into the default destination failed (exit status $status)"
  elif [ -n "$(shortcuts "$desktop")" ]; then
    fail "(i) a desktop shortcut although its box was not checked: $(shortcuts "$desktop")"
  elif ! names_target "$start_menu/Vorn テスト.lnk" 'C:\Offered\readme.txt' 'C:\Offered'; then
    fail "(i) no Start menu shortcut named after the configured name"
  else
    pass "(i) no desktop shortcut from a box left unchecked; the Start menu one is named 'Vorn テスト'"
  fi
else
  fail "(i) the options dialog did not appear"
  finish_run
fi

# (j) Esc in the dialog: nothing made at all.
clear_shortcuts
rm -rf "$drive/Default"
if open_dialog "$work/full.exe" "$work/j"; then
  xdotool key Escape
  finish_run
  if [ "$status" != 0 ]; then
    fail "(j) exit status $status after Esc, expected 0"
  elif [ -e "$drive/Default" ] || [ -n "$(ls -A "$work/j")" ]; then
    fail "(j) files or folders made after Esc"
  elif [ -n "$(shortcuts "$start_menu" "$desktop" "$send_to")" ]; then
    fail "(j) shortcuts made after Esc"
  else
    pass "(j) Esc: no destination, file or shortcut, exit status 0"
  fi
else
  fail "(j) the options dialog did not appear"
  finish_run
fi
clear_shortcuts
[ -s "$shots/dialog.png" ] && pass "(k) screenshot in $shots/dialog.png"

# ---- (o) No DLL from the folder the program was started from ----------------

# Windows takes a DLL that is not among its known DLLs from the first folder
# of the search that holds one, the program's own folder first; Wine takes
# its own built-in copy unless told otherwise (NAME=n,b). So told, Wine loads
# uxtheme.dll and msimg32.dll from beside vornsfx.exe: the progress window
# loads them on demand. But Wine makes those loads itself, along the
# process's default path, which ignores the default DLL directories that
# vornsfx.exe sets; only LoadLibrary and LoadLibraryEx follow them. So the
# stub's restriction is checked in two steps: what the stub does first, and
# what that does to DLLs loaded by name.
planted=$win32/tests/wine/planted.dll
probe=$win32/tests/wine/dll_probe.exe
planted_names="uxtheme.dll msimg32.dll"

# (o1) The stub's first call: SetDefaultDllDirectories with
# LOAD_LIBRARY_SEARCH_SYSTEM32 (0x800), which succeeds, before it reads its
# own file or makes a window. Wine's relay trace lists the calls.
"$make_payload" "$exe" "$work/o-first.exe" "hello.txt=$data/hello.txt"
debug_key='HKCU\Software\Wine\Debug'
wine reg add "$debug_key" /v RelayInclude /f \
  /d 'SetDefaultDllDirectories;SetDllDirectoryA;GetModuleFileNameA;InitCommonControls;RegisterClassExA;CreateWindowExA' \
  >/dev/null 2>&1
mkdir -p "$work/o1"
(cd "$work/o1" && WINEDEBUG=+relay timeout 120 wine "$work/o-first.exe" </dev/null >/dev/null 2>"$work/o1-relay.txt") || true
wine reg delete "$debug_key" /v RelayInclude /f >/dev/null 2>&1
thread=$(grep -m1 'Call user32.CreateWindowExA([^"]*"VORNSFXCLASS"' "$work/o1-relay.txt" | cut -d: -f1 || true)
first_calls=$(awk -v t="$thread" -F: '$1 == t && /Starting thread proc/ { on = 1; next }
                                      on && $1 == t && /:(Call|Ret) / && !/PE DLL|window proc/' \
                "$work/o1-relay.txt" | head -n 2 | sed 's/^[0-9a-f]*://; s/ ret=.*//')
expected_calls='Call KERNEL32.SetDefaultDllDirectories(00000800)
Ret  KERNEL32.SetDefaultDllDirectories() retval=00000001'
if ! cmp -s "$work/o1/hello.txt" "$data/hello.txt"; then
  fail "(o1) the run under the relay trace did not extract its file"
elif [ -z "$thread" ] || [ "$first_calls" != "$expected_calls" ]; then
  fail "(o1) the stub's first calls are not SetDefaultDllDirectories(0x800) succeeding: $(echo "${first_calls:-none seen}" | tr '\n' ' ')"
else
  pass "(o1) the stub's first call restricts the DLL search to the system folder"
fi

# (o2) DLLs loaded by name, with copies of our own beside the program, which
# leave a marker when loaded: dll_probe.exe loads them with and without the
# stub's restriction (the same function). Without, the planted copies load:
# the test can fail. With, the system's own.
probe_run() {
  local folder=$1
  shift
  rm -rf "$folder"
  mkdir -p "$folder"
  cp "$probe" "$folder/"
  for name in $planted_names; do cp "$planted" "$folder/$name"; done
  (cd "$folder" && WINEDLLOVERRIDES="$WINEDLLOVERRIDES;uxtheme,msimg32=n,b" \
     timeout 120 wine dll_probe.exe "$@" $planted_names </dev/null 2>/dev/null | tr -d '\r')
}
open=$(probe_run "$work/o2-open")
guarded=$(probe_run "$work/o2-guarded" --guarded)
markers_open=$(cd "$work/o2-open" && ls *.loaded 2>/dev/null | tr '\n' ' ' || true)
markers_guarded=$(cd "$work/o2-guarded" && ls *.loaded 2>/dev/null | tr '\n' ' ' || true)
if [ "$markers_open" != "msimg32.dll.loaded uxtheme.dll.loaded " ]; then
  fail "(o2) without the restriction the planted DLLs did not load, so this test cannot fail: $open"
elif [ -n "$markers_guarded" ] || [ "$(echo "$guarded" | grep -vic 'C:\\windows\\system32\\')" != 0 ]; then
  fail "(o2) with the restriction: $guarded; markers: ${markers_guarded:-none}"
else
  pass "(o2) with the restriction, $planted_names come from the system folder, the planted copies stay unloaded"
fi

# ---- (p) The execution level in the manifest ---------------------------------

# The manifest with each level the packer writes, its room padded with
# spaces, still reads as a manifest: Wine's parser takes the common
# controls of version 6 from its side-by-side store only when the whole
# manifest parses (otherwise the system folder's), and the file extracts.
for level in asInvoker highestAvailable requireAdministrator; do
  "$pack" --stub "$exe" -o "$work/p-$level.exe" --no-config --elevation "$level" --method lh0 --from-dir "$tree" >/dev/null
  mkdir -p "$work/p/$level"
  loaded=$(cd "$work/p/$level" && WINEDEBUG=+loaddll timeout 120 wine "$work/p-$level.exe" </dev/null 2>&1 >/dev/null |
           grep -ci 'Loaded L"C:\\\\windows\\\\winsxs\\\\x86_microsoft.windows.common-controls_[^"]*COMCTL32.DLL"' || true)
  if [ "$loaded" = 0 ]; then
    fail "(p) $level: Wine did not take the manifest (no version 6 of the common controls)"
  elif ! cmp -s "$work/p/$level/data/random.bin" "$data/random.bin"; then
    fail "(p) $level: the files did not extract"
  else
    pass "(p) $level: the manifest parses, the files extract"
  fi
  rm -rf "$work/p/$level" "$work/p-$level.exe"
done

# ---- (q) Signed after packing -------------------------------------------------

# A publisher signs the finished file (Authenticode): the certificate table
# is appended behind the archive. Here with a throw-away certificate. The
# signed file verifies and extracts the same files as the unsigned one,
# with no message (a message box would hold the run until the timeout) and
# no stray file; the packer's own --list, --test and --show read it.
q=$work/q
mkdir -p "$q"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Vorn SFX test publisher' \
  -addext extendedKeyUsage=codeSigning -keyout "$q/key.pem" -out "$q/cert.pem" >/dev/null 2>&1 ||
  fail "(q) openssl cannot make a certificate"

# Signs $1 into $2 and verifies the signature against the certificate.
sign() {
  osslsigncode sign -certs "$q/cert.pem" -key "$q/key.pem" -n 'Vorn SFX test' -in "$1" -out "$2" >/dev/null &&
    osslsigncode verify -CAfile "$q/cert.pem" -in "$2" 2>&1 | grep -q '^Signature verification: ok'
}

# An archive of stored files whose writer left out the end marker, sized so
# that the self-extracting file without the marker would end on an 8-byte
# boundary: the certificate table would then follow its last entry at once,
# with no zero byte of padding in between to end the archive by chance.
mkdir -p "$q/src"
cp "$data/hello.txt" "$data/random.bin" "$q/src/"
"$pack" --stub "$exe" -o "$q/made.exe" --no-config --method lh0 --from-dir "$q/src" >/dev/null
short=$(( ( 8 - ($(stat -c %s "$q/made.exe") - 1) % 8 ) % 8 ))
head -c "$short" /dev/zero >>"$q/src/hello.txt"
"$pack" --stub "$exe" -o "$q/made.exe" --no-config --method lh0 --from-dir "$q/src" >/dev/null
tail -c +$((32768 + 2)) "$q/made.exe" >"$q/whole.lzh"
head -c -1 "$q/whole.lzh" >"$q/cut.lzh"
[ $(( (32768 + 1 + $(stat -c %s "$q/cut.lzh")) % 8 )) = 0 ] || fail "(q) the archive without its marker is not sized as meant"

run_in "$q/made.exe" "$q/unsigned"
expected=$(listing "$q/unsigned")
[ "$status" = 0 ] && [ -n "$expected" ] || fail "(q) the unsigned file did not extract (exit status $status)"
for input in whole cut; do
  "$pack" --stub "$exe" -o "$q/$input.exe" --no-config "$q/$input.lzh" >/dev/null
  if ! sign "$q/$input.exe" "$q/$input-signed.exe"; then
    fail "(q) $input: signing or verifying failed"
    continue
  fi
  run_in "$q/$input-signed.exe" "$q/run-$input"
  if [ "$status" != 0 ]; then
    fail "(q) $input: the signed file ended with exit status $status (124: held by a message box)"
  elif [ "$(listing "$q/run-$input")" != "$expected" ]; then
    fail "(q) $input: the signed file extracted other files than the unsigned one:"
    diff <(echo "$expected") <(listing "$q/run-$input") | head -n 10
  else
    pass "(q) archive $input: signed, verified, the same files as unsigned, no message"
  fi
  for mode in --list --test --show; do
    "$pack" "$mode" "$q/$input-signed.exe" >/dev/null 2>&1 || fail "(q) $input: $mode fails on the signed file"
  done
done
rm -rf "$q"

# ---- (r) Relocations for ASLR ---------------------------------------------------

# vornsfx.exe is marked DYNAMIC_BASE, and Windows loads it wherever it
# likes; Wine puts it at its base address. Moved to another base (rebase
# above), the stub must extract every method as it does in place: one
# archive with an entry of each, written by the Java library, so that each
# method's routines and tables are used. (Not -lh2-: what the library
# writes under that id does not decode here past its first kilobyte, moved
# or not.)
jlha_classes=$native/tests/jlha
if [ -f "$jlha_classes/WriteArchive.class" ]; then
  r=$work/r
  mkdir -p "$r/in"
  head -c 300000 "$tree/data/program.bin" >"$r/program.bin"
  printf '' >"$r/all.lzh"
  for method in lh0 lh1 lh3 lh4 lh5 lh6 lh7 lzs lz5; do
    cp "$r/program.bin" "$r/in/$method.bin"
    java -cp "/usr/share/java/jlha.jar:$jlha_classes" WriteArchive "$r/$method.lzh" "-$method-" 1 "$r/in/$method.bin"
    head -c -1 "$r/$method.lzh" >>"$r/all.lzh"  # without its end marker
  done
  printf '\0' >>"$r/all.lzh"
  "$pack" --stub "$exe" -o "$r/all.exe" --no-config "$r/all.lzh" >/dev/null
  rebase "$r/all.exe" "$r/moved.exe"
  run_in "$r/moved.exe" "$r/out"
  if [ "$status" != 0 ]; then
    fail "(r) moved to another base: exit status $status (124: it crashed or hangs)"
  elif ! diff -r "$r/in" "$r/out" >/dev/null; then
    fail "(r) moved to another base: the files differ: $(diff -rq "$r/in" "$r/out" 2>&1 | head -n 3)"
  else
    pass "(r) moved to another base: every method extracts"
  fi
  rm -rf "$r"
else
  echo "skip: (r) the Java writer has not been built"
fi

# ---- (n) The 32-bit decoder's speed ---------------------------------------------

speed_native=$native/bench/decode_speed
speed_wine=$win32/bench/decode_speed.exe
jlha_classes=$native/tests/jlha
if [ -x "$speed_native" ] && [ -f "$speed_wine" ] && [ -f "$jlha_classes/WriteArchive.class" ]; then
  speed=$work/speed
  mkdir -p "$speed"
  native_line="" wine_line=""
  if "$speed_native" --write-mixed "$speed/mixed.bin" &&
     java -cp "/usr/share/java/jlha.jar:$jlha_classes" WriteArchive "$speed/mixed.lzh" -lh5- 1 "$speed/mixed.bin"; then
    native_line=$("$speed_native" "$speed/mixed.lzh" 9) || native_line=""
    wine_line=$(cd "$speed" && timeout 300 wine "$speed_wine" mixed.lzh 9 2>/dev/null | tr -d '\r') || wine_line=""
  fi
  if [ -n "$native_line" ] && [ -n "$wine_line" ]; then
    pass "(n) both decoders decode the -lh5- entry to its CRC"
    echo "      $native_line"
    echo "      $wine_line"
    # Time per byte, 32-bit over 64-bit, of the fastest and the median runs.
    figure() { sed -n "s/.*$1 \([0-9.]*\) ns.*/\1/p"; }
    for f in fastest median; do
      awk -v f=$f -v a="$(echo "$wine_line" | figure $f)" -v b="$(echo "$native_line" | figure $f)" \
        'BEGIN { if (b > 0) printf "      time per byte, Windows build / native build, %s runs: %.2f\n", f, a / b }'
    done
  else
    fail "(n) decode_speed failed (native: '$native_line', Wine: '$wine_line')"
  fi
  rm -f "$speed/mixed.bin"
else
  echo "skip: (n) decode_speed or the Java writer has not been built"
fi

if [ "$failures" -gt 0 ]; then
  echo "wine tests: $failures failed"
  exit 1
fi
echo "wine tests: all passed"
