# Sourced by the scripts that run vornsfx.exe under Wine: a fresh prefix made
# and used under the Japanese locale, one virtual display, and helpers.
# Shortcuts saved in the prefix stay there: winemenubuilder, which would copy
# them into this machine's own menus and desktop, is switched off.
#
#   wine_session PREFIX WORK   creates the prefix and starts Xvfb (DISPLAY);
#                              the caller's EXIT trap should call wine_cleanup
#   find_window NAME SECONDS   id of the first visible window titled NAME

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export LANG=ja_JP.UTF-8
unset LC_ALL LC_CTYPE LC_MESSAGES

xvfb_pid=""
wine_cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}

wine_session() {
  export WINEPREFIX=$1
  local work=$2
  for tool in wine wineboot wineserver Xvfb xvfb-run xdotool import; do
    command -v "$tool" >/dev/null || { echo "wine: $tool is missing (scripts/deps.sh)"; return 1; }
  done
  rm -rf "$WINEPREFIX"
  mkdir -p "$work"
  echo "wine: creating the Wine prefix"
  timeout 300 xvfb-run -a wineboot -i >/dev/null 2>&1 || { echo "wine: wineboot failed"; return 1; }
  # There is no window manager on the virtual display: let Wine draw the
  # frames and captions itself, so that a screenshot shows the title and the
  # X window of a Windows window spans its whole frame.
  timeout 120 xvfb-run -a wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 \
    || { echo "wine: cannot set up the prefix"; return 1; }
  # Wine has no MS UI Gothic, the dialog's font, and its own stand-in is
  # wider, which cuts the labels: IPAPGothic draws them as Windows does.
  timeout 120 xvfb-run -a wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'MS UI Gothic' /d IPAPGothic /f \
    >/dev/null 2>&1 || { echo "wine: cannot set up the prefix"; return 1; }
  wineserver -w

  # -noreset: otherwise the server re-centres the pointer whenever its last
  # client leaves, and windows placed at the pointer open somewhere else.
  Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "wine: Xvfb did not start"; return 1; }
  export DISPLAY=":$(cat "$work/display")"
}

find_window() {
  local name=$1 seconds=$2 id
  for _ in $(seq $((seconds * 10))); do
    id=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
