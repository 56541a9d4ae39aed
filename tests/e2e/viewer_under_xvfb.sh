#!/usr/bin/env bash
# The viewer as a person meets it: started by the README's run command on the virtual camera in a real X
# server, driven by the keyboard. The window's video area is the frame size, Preview shows the moving test
# picture (compared with a snapshot the viewer takes of the same stream), Capture Video writes a file that
# ffprobe reads, and Exit ends the process with code 0.
# Usage: viewer_under_xvfb.sh <build dir>
set -euo pipefail
build_dir="$(cd "$1" && pwd)"
root="$(cd "$(dirname "$0")/../.." && pwd)"
for tool in xvfb-run xdotool import ffprobe /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
if [ -z "${TARNELO_E2E_IN_XVFB:-}" ]; then
  TARNELO_E2E_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/Pictures"
export XDG_PICTURES_DIR="$work/Pictures"
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"  # the X and Qt libraries' own allocations at exit

TARNELO_BUILD_DIR="$build_dir" "$root/scripts/run.sh" > "$work/viewer.log" 2>&1 &
viewer=$!

fail() {
  echo "FAILED: $*"
  cat "$work/viewer.log"
  kill "$viewer" 2>/dev/null || true
  exit 1
}

# Waits up to the given seconds for a command to succeed.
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

window=""
find_window() { window=$(xdotool search --onlyvisible --name '^Tarnelo$' | head -n 1) && [ -n "$window" ]; }
wait_for 120 find_window || fail "no window titled Tarnelo"
xdotool windowfocus "$window" 2>/dev/null || true

geometry=$(xdotool getwindowgeometry --shell "$window")
eval "$geometry"
echo "window ${WIDTH}x${HEIGHT}"
[ "$WIDTH" -eq 640 ] || fail "window width $WIDTH, not the frame's 640"
[ "$HEIGHT" -gt 480 ] || fail "window height $HEIGHT leaves no 480 rows for the frame below the menu bar"

key() { xdotool key --window "$window" --delay 150 "$@"; }

key alt+c p  # Preview
shots=0
matched=0
# The moving picture: take the snapshot and the screenshot together and compare; try a few times.
while [ $shots -lt 10 ]; do
  shots=$((shots + 1))
  snap="$work/Pictures/TarneloSnap$((shots - 1)).BMP"
  key alt+c s  # Snap
  import -window "$window" "$work/shot$shots.png"
  wait_for 5 test -s "$snap" || fail "Snap wrote no file"
  if /usr/bin/python3 "$root/tests/e2e/compare_with_snapshot.py" "$work/shot$shots.png" "$snap"; then
    matched=1
    break
  fi
  [ -z "${TARNELO_E2E_KEEP:-}" ] || cp "$work/shot$shots.png" "$snap" "$TARNELO_E2E_KEEP/"
done
[ $matched -eq 1 ] || fail "the window does not show the camera's picture"
import -window "$window" "$work/later.png"
/usr/bin/python3 "$root/tests/e2e/compare_with_snapshot.py" --moving "$work/shot$shots.png" "$work/later.png" ||
  fail "the picture does not move"

key alt+c c  # Capture Video: starts recording (through the MPEG-2 encoder)
sleep 2      # the recording's length
key alt+c c  # and stops it
wait_for 10 test -s "$work/Pictures/UVC_Capture.mpg" || fail "no recording"
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=codec_name,width,height,nb_read_frames \
  -of csv=p=0 "$work/Pictures/UVC_Capture.mpg")
echo "recording: $frames"
case "$frames" in
  mpeg2video,640,480,*) ;;
  *) fail "ffprobe reads $frames" ;;
esac

key alt+s x 2>/dev/null || true  # Exit: the window is gone before the last key is released
status=0
wait "$viewer" || status=$?
[ $status -eq 0 ] || fail "exit code $status"
echo "viewer under Xvfb: window, picture, recording and exit as expected"
