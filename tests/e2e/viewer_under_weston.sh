#!/usr/bin/env bash
# The viewer as a native Wayland client (Qt's wayland platform, no X display at all) in Weston, on the virtual
# camera, driven by the keyboard: Preview shows the test picture in the window, as Weston's own screenshots
# show it; Snap writes a bitmap PIL reads as the test picture; Exit ends it with code 0.
# Weston's headless backend takes no input, so Weston runs on its X11 backend inside an Xvfb of its own: keys
# typed into Weston's X window reach the focused Wayland client through Weston. Screenshots are taken by
# weston-screenshooter, which Weston allows with --debug, from its pixman renderer.
# TARNELO_E2E_KEEP=<dir> keeps the screenshots.
# Usage: viewer_under_weston.sh <build dir>
set -euo pipefail
build_dir="$(cd "$1" && pwd)"
root="$(cd "$(dirname "$0")/../.." && pwd)"
for tool in Xvfb xdotool weston weston-screenshooter /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
qt_wayland=$(find /usr/lib/*/qt6/plugins/platforms -name 'libqwayland-generic.so' 2>/dev/null | head -n 1)
[ -n "$qt_wayland" ] || { echo "skipped: Qt's wayland platform (qt6-wayland) is missing"; exit 77; }
. "$(dirname "$0")/own_x_server.sh" 1280x1024 "$0" "$@"

work="$(mktemp -d)"
viewer=""
compositor=""
trap '[ -z "$viewer" ] || kill "$viewer" 2>/dev/null || true; [ -z "$compositor" ] || kill "$compositor" 2>/dev/null || true; rm -rf "$work"' EXIT
python=/usr/bin/python3
fail() {
  echo "FAILED: $*"
  echo "--- X server:"; cat "$TARNELO_E2E_X_LOG" 2>/dev/null || true
  echo "--- Weston:"; cat "$work/weston.log" 2>/dev/null || true
  echo "--- viewer:"; cat "$work/viewer.log" 2>/dev/null || true
  exit 1
}
. "$(dirname "$0")/waiting.sh"

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
socket=tarnelo-e2e
weston --backend=x11-backend.so --use-pixman --debug --width=1024 --height=768 --socket="$socket" --idle-time=0 \
  > "$work/weston.log" 2>&1 &
compositor=$!
wait_for 30 test -S "$XDG_RUNTIME_DIR/$socket" || fail "Weston did not start"

shot=0
# A screenshot of Weston's whole output, through Weston: its path goes to $screenshot.
screenshot=""
grab() {
  rm -f "$work"/shots/wayland-screenshot-*.png
  mkdir -p "$work/shots"
  (cd "$work/shots" && WAYLAND_DISPLAY="$socket" timeout 20 weston-screenshooter) || fail "weston-screenshooter failed"
  shot=$((shot + 1))
  screenshot="$work/$shot-$1.png"
  mv "$work"/shots/wayland-screenshot-*.png "$screenshot" || fail "weston-screenshooter wrote no picture"
  [ -z "${TARNELO_E2E_KEEP:-}" ] || cp "$screenshot" "$TARNELO_E2E_KEEP/weston-$shot-$1.png"
}
# Where the video area is: the top-left of a 640x480 black rectangle under a row that is not black (the
# window shows black there before Preview; Weston's output is all black before its shell has drawn).
find_video_area() {
  $python -c '
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB")
px = image.load()
black = (0, 0, 0)
def black_row(x, y):
    return all(px[x + i, y] == black for i in range(0, 640, 8))
for y in range(1, image.height - 480):
    for x in range(0, image.width - 640):
        if px[x, y] == black and px[x, y - 1] != black and black_row(x, y) and black_row(x, y + 479) \
                and all(px[x, y + j] == black for j in range(0, 480, 8)):
            print(x, y)
            sys.exit(0)
sys.exit(1)' "$1"
}

mkdir -p "$work/Pictures"
(
  unset DISPLAY  # no way to X11: the viewer is a Wayland client or nothing
  XDG_PICTURES_DIR="$work/Pictures" TARNELO_VIRTUAL_CAMERA=1 QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY="$socket" \
    exec "$build_dir/tarnelo"
) > "$work/viewer.log" 2>&1 &
viewer=$!
area=""
window_shown() { grab start && area=$(find_video_area "$screenshot"); }
wait_for 60 window_shown || fail "no window with a black video area in Weston"
read -r left top <<< "$area"
echo "video area at $left,$top"
# Keys typed on the X server go to the window under the pointer (no window manager): the pointer rests in the
# corner of Weston's window, away from the viewer's, and Weston hands the keys to the client it has focused.
xdotool mousemove 1010 750 || fail "the pointer could not be moved"
key() { xdotool key --delay 150 "$@" || fail "keys $* did not reach Weston"; }

key alt+c p  # Preview
shown=0
for _ in $(seq 20); do
  grab preview
  $python -c '
import sys
from PIL import Image
left, top = int(sys.argv[2]), int(sys.argv[3])
Image.open(sys.argv[1]).crop((left, top, left + 640, top + 480)).save(sys.argv[4])' \
    "$screenshot" "$left" "$top" "$work/video.png"
  if $python "$root/tests/e2e/check_test_pattern.py" "$work/video.png" 640 480; then
    shown=1
    break
  fi
  sleep 0.5
done
[ $shown -eq 1 ] || fail "the window does not show the test picture"

key alt+c  # the Capture menu open, for the record
grab capture-menu
key Escape Escape

key alt+c s  # Snap
snap="$work/Pictures/TarneloSnap0.BMP"
wait_for 30 has_size "$snap" $((54 + 640 * 3 * 480)) || fail "Snap wrote no 640x480 bitmap"
$python "$root/tests/e2e/check_test_pattern.py" "$snap" 640 480 || fail "the snapshot is not the test picture"

key alt+s x  # Exit
status=0
wait "$viewer" || status=$?
viewer=""
[ $status -eq 0 ] || fail "exit code $status"
grep -qi 'xcb\|could not connect to display' "$work/viewer.log" && fail "the viewer tried X11"
echo "passed: a Wayland client in Weston: preview, snapshot, exit code 0"
