#!/usr/bin/env bash
# The Windows program under Wine with no camera, as a person meets it: started by scripts/run-windows.sh
# --no-camera in a real X server, it shows the message box with its caption and text and nothing else,
# the box is dismissed by the keyboard, and the process ends with code 0.
# TARNELO_E2E_KEEP=<dir> keeps the screenshot.
# Usage: no_camera_under_wine.sh <build dir>
set -euo pipefail
build_dir="$(cd "$1" && pwd)"
root="$(cd "$(dirname "$0")/../.." && pwd)"
for tool in Xvfb xdotool import wine wineserver; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
. "$(dirname "$0")/../../tests/e2e/own_x_server.sh" 1024x768 "$0" "$@"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
TARNELO_WINDOWS_BUILD_DIR="$build_dir" "$root/scripts/run-windows.sh" --no-camera > "$work/viewer.log" 2>&1 &
viewer=$!

fail() {
  echo "FAILED: $*"
  echo "--- X server:"; cat "$TARNELO_E2E_X_LOG" 2>/dev/null || true
  cat "$work/viewer.log"
  kill "$viewer" 2>/dev/null || true
  # Whatever still runs in the build tree's prefix was started here.
  WINEPREFIX="$build_dir/wineprefix" wineserver -k 2>/dev/null || true
  exit 1
}

# Waits up to the given seconds for a command to succeed while the program runs.
wait_for() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 10))); do
    "$@" >/dev/null 2>&1 && return 0
    kill -0 "$viewer" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

caption="Connect to Camera Failed!"
box=""
find_box() { box=$(xdotool search --onlyvisible --name "^${caption}\$" | head -n 1) && [ -n "$box" ]; }
wait_for 180 find_box || fail "no window titled \"$caption\""

# The text as Wine's USER reports it to another process, and the main window's state.
. "$root/windows/wine_env.sh"
tarnelo_wine_env "$build_dir"
wine "$build_dir/windows/read_message_box.exe" "$caption" TARNELO > "$work/box.crlf" 2>/dev/null ||
  fail "the box could not be read"
tr -d '\r' < "$work/box.crlf" > "$work/box.txt"
grep -qxF 'text=Cannot Connect to camera.\nPress OK to exit program.' "$work/box.txt" ||
  fail "the box's text: $(cat "$work/box.txt")"
grep -qx 'visible=0' "$work/box.txt" || fail "the main window is shown"
visible=$(xdotool search --onlyvisible --name '.' 2>/dev/null | while read -r w; do xdotool getwindowname "$w"; done)
[ "$visible" = "$caption" ] || fail "visible windows besides the box: $visible"
if [ -n "${TARNELO_E2E_KEEP:-}" ]; then
  mkdir -p "$TARNELO_E2E_KEEP"
  import -display "$DISPLAY" -window root "$TARNELO_E2E_KEEP/windows_no_camera.png"
fi

xdotool windowfocus --sync "$box"
xdotool key Return
status=0
wait "$viewer" || status=$?
[ "$status" = 0 ] || fail "exit code $status"
echo "passed: the box \"$caption\" with its text, no main window, exit code 0"
