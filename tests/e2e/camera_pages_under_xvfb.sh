#!/usr/bin/env bash
# The viewer on an emulated camera made from a description: every control on the camera's pages is changed
# by the keyboard, applied, and recorded by the camera (walk_camera_pages.py says how).
# Usage: camera_pages_under_xvfb.sh <build dir> <description>
set -euo pipefail
build_dir="$(cd "$1" && pwd)"
description="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
root="$(cd "$(dirname "$0")/../.." && pwd)"
for tool in Xvfb xdotool /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
. "$(dirname "$0")/own_x_server.sh" 1600x1200 "$0" "$@"

work="$(mktemp -d)"
viewer=""
trap '[ -z "$viewer" ] || kill "$viewer" 2>/dev/null || true; rm -rf "$work"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"  # the X and Qt libraries' own allocations at exit
unset TARNELO_VIRTUAL_CAMERA
export TARNELO_BUILD_DIR="$build_dir"

fail() {
  echo "FAILED: $*"
  echo "--- X server:"; cat "$TARNELO_E2E_X_LOG" 2>/dev/null || true
  echo "--- viewer:"; cat "$work/viewer.log" 2>/dev/null || true
  echo "--- emulator:"; cat "$work/emulator.log" 2>/dev/null || true
  exit 1
}
. "$(dirname "$0")/waiting.sh"

window=""
find_window() { window=$(xdotool search --onlyvisible --name '^Tarnelo$' | head -n 1) && [ -n "$window" ]; }
mkdir -p "$work/Pictures"
: > "$work/control"
: > "$work/emulator.log"
start_in_x 120 "$work/viewer.log" find_window env XDG_PICTURES_DIR="$work/Pictures" \
  V4L2_EMULATOR_CONTROL="$work/control" V4L2_EMULATOR_LOG="$work/emulator.log" \
  "$root/scripts/emulate-camera.sh" "$description" -- "$build_dir/tarnelo" || fail "no window titled Tarnelo"

/usr/bin/python3 "$root/tests/e2e/walk_camera_pages.py" "$description" "$work/emulator.log" "$window" "$viewer" ||
  fail "$(basename "$description"): the walk over the camera's pages"

xdotool windowfocus "$window" 2>/dev/null || true
xdotool key --delay 120 alt+s x 2>/dev/null || true  # Exit; the window is gone before the last key is released
status=0
wait "$viewer" || status=$?
viewer=""
[ $status -eq 0 ] || fail "exit code $status"
