#!/usr/bin/env bash
# The viewer as a person meets it: started by the README's run command on the virtual camera in a real X
# server, driven by the keyboard. The window's video area is the frame size, Preview shows the moving test
# picture (compared with a snapshot the viewer takes of the same stream), Capture Video writes a file that
# ffprobe reads, each dialog opens from the menu at its template's size and is filled and closed by the
# keyboard with the effect a person expects, the camera's own pages change the frame size and the picture,
# and Exit ends the process with code 0.
# TARNELO_E2E_KEEP=<dir> keeps the screenshots.
# Usage: viewer_under_xvfb.sh <build dir>
set -euo pipefail
build_dir="$(cd "$1" && pwd)"
root="$(cd "$(dirname "$0")/../.." && pwd)"
for tool in Xvfb xdotool import ffprobe /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
. "$(dirname "$0")/own_x_server.sh" 1280x1024 "$0" "$@"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/Pictures"
export XDG_PICTURES_DIR="$work/Pictures"
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"  # the X and Qt libraries' own allocations at exit

TARNELO_BUILD_DIR="$build_dir" "$root/scripts/run.sh" > "$work/viewer.log" 2>&1 &
viewer=$!

fail() {
  echo "FAILED: $*"
  echo "--- X server:"; cat "$TARNELO_E2E_X_LOG" 2>/dev/null || true
  cat "$work/viewer.log"
  kill "$viewer" 2>/dev/null || true
  exit 1
}

. "$(dirname "$0")/waiting.sh"

window=""
find_window() { window=$(xdotool search --onlyvisible --name '^Tarnelo$' | head -n 1) && [ -n "$window" ]; }
wait_for 120 find_window || fail "no window titled Tarnelo"
xdotool windowfocus "$window" 2>/dev/null || true

geometry=$(xdotool getwindowgeometry --shell "$window")
eval "$geometry"
echo "window ${WIDTH}x${HEIGHT}"
[ "$WIDTH" -eq 640 ] || fail "window width $WIDTH, not the frame's 640"
[ "$HEIGHT" -gt 480 ] || fail "window height $HEIGHT leaves no 480 rows for the frame below the menu bar"

# A screenshot of one window; bounded, as import waits on a window that has gone.
grab() { timeout 30 import -window "$1" "$2" || fail "no screenshot of window $1"; }

key() { xdotool key --window "$window" --delay 150 "$@" || fail "keys $* did not reach the window"; }

key alt+c p  # Preview
shots=0
matched=0
# The moving picture: take the snapshot and the screenshot together and compare; try a few times.
while [ $shots -lt 10 ]; do
  shots=$((shots + 1))
  snap="$work/Pictures/TarneloSnap$((shots - 1)).BMP"
  key alt+c s  # Snap
  grab "$window" "$work/shot$shots.png"
  wait_for 15 has_size "$snap" 921654 || fail "Snap wrote no 640x480 file"
  if /usr/bin/python3 "$root/tests/e2e/compare_with_snapshot.py" "$work/shot$shots.png" "$snap"; then
    matched=1
    break
  fi
  [ -z "${TARNELO_E2E_KEEP:-}" ] || cp "$work/shot$shots.png" "$snap" "$TARNELO_E2E_KEEP/"
done
[ $matched -eq 1 ] || fail "the window does not show the camera's picture"
grab "$window" "$work/later.png"
/usr/bin/python3 "$root/tests/e2e/compare_with_snapshot.py" --moving "$work/shot$shots.png" "$work/later.png" ||
  fail "the picture does not move"

key alt+c c  # Capture Video: starts recording (through the MPEG-2 encoder)
sleep 2      # the recording's length
key alt+c c  # and stops it
wait_for 30 settled "$work/Pictures/UVC_Capture.mpg" || fail "no recording"
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=codec_name,width,height,nb_read_frames \
  -of csv=p=0 "$work/Pictures/UVC_Capture.mpg")
echo "recording: $frames"
case "$frames" in
  mpeg2video,640,480,*) ;;
  *) fail "ffprobe reads $frames" ;;
esac

# The dialogs, through the keyboard as a person types it (into the focused window, not sent to one).
press() { xdotool key --delay 120 "$@" || fail "keys $* could not be typed"; }
type_text() { xdotool type --delay 30 "$1" || fail "\"$1\" could not be typed"; }
dialog=""
find_dialog() { dialog=$(xdotool search --onlyvisible --name "^$1\$" | head -n 1) && [ -n "$dialog" ]; }
dialog_gone() { ! xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
# Opens a dialog with the given keys and checks its client size: the template's, in 8-point dialog units.
open_dialog() {
  local caption=$1 size=$2
  shift 2
  press "$@"
  wait_for 15 find_dialog "$caption" || fail "no dialog \"$caption\""
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  [ "${WIDTH}x${HEIGHT}" = "$size" ] || fail "\"$caption\" is ${WIDTH}x${HEIGHT}, not $size"
}
screenshot() {
  grab "$dialog" "$work/$1.png"
  [ -z "${TARNELO_E2E_KEEP:-}" ] || cp "$work/$1.png" "$TARNELO_E2E_KEEP/"
}
closed() { wait_for 15 dialog_gone "$1" || fail "\"$1\" did not close"; }

xdotool windowfocus "$window" 2>/dev/null || true
open_dialog "FPS Setting" 173x88 alt+c o
press Return  # no default button: Enter must not end it
sleep 0.5
find_dialog "FPS Setting" || fail "Enter ended the frame-rate dialog"
press Tab  # from OK to the edit, whose text is then selected
type_text 15
screenshot dialog_frame_rate
press Tab space  # back to OK, and press it
closed "FPS Setting"

open_dialog "Video Path Setting" 290x81 alt+c v
press Tab
type_text "$work/Pictures/walk.mpg"
screenshot dialog_video_path
press Return
closed "Video Path Setting"

open_dialog "BMP Path Setting" 368x101 alt+c n
press Tab
type_text "$work/Pictures/walk%d.bmp"
screenshot dialog_snap_path
press Return
closed "BMP Path Setting"

open_dialog "About Tarnelo" 255x101 alt+question
screenshot dialog_about
press Return
closed "About Tarnelo"

open_dialog "Video Path Setting" 290x81 alt+c v
press Tab
type_text "$work/Pictures/cancelled.mpg"
press Escape
closed "Video Path Setting"

# What they set: the snapshot counter starts again at the new pattern, and the recording goes to the new
# path at the new rate.
press alt+c s
wait_for 15 has_size "$work/Pictures/walk0.bmp" 921654 || fail "Snap wrote no walk0.bmp after the snapshot path was set"
press alt+c c
sleep 2
press alt+c c
wait_for 30 settled "$work/Pictures/walk.mpg" || fail "no recording at the path typed"
[ ! -e "$work/Pictures/cancelled.mpg" ] || fail "the cancelled path was used"
rate=$(ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 "$work/Pictures/walk.mpg")
rate=${rate%%,*}
echo "recording after the dialogs: $rate fps"
[ "$rate" = "15/1" ] || fail "the recording runs at $rate, not the 15 fps typed"

# The camera's own pages, by the keyboard too. The pin's: Tab past the tab, OK and Cancel to the frame size,
# Down to the next size (320 x 240), Enter for OK; the preview comes back in that size.
open_dialog "Properties" 321x192 alt+s p
press Tab Tab Tab Down
screenshot pages_stream_format
press Return
closed "Properties"
window_is() { eval "$(xdotool getwindowgeometry --shell "$window")" && [ "${WIDTH}x${HEIGHT}" = "$1" ]; }
wait_for 15 window_is 320x260 || fail "after the pin pages the window is ${WIDTH}x${HEIGHT}, not 320x260"
# The filter's: the brightness edit is the first on the page; its highest value brightens the picture.
open_dialog "Properties" 420x254 alt+s s
press Tab Tab Tab
type_text 100
screenshot pages_video_proc_amp
press Return
closed "Properties"
press alt+c s
wait_for 15 has_size "$work/Pictures/walk1.bmp" 230454 || fail "Snap wrote no 320x240 walk1.bmp"
/usr/bin/python3 "$root/tests/e2e/compare_with_snapshot.py" --brighter "$work/Pictures/walk0.bmp" "$work/Pictures/walk1.bmp" ||
  fail "the brightness set on the filter's page did not brighten the picture"

xdotool key --delay 120 alt+s x 2>/dev/null || true  # Exit: the window is gone before the last key is released
status=0
wait "$viewer" || status=$?
[ $status -eq 0 ] || fail "exit code $status"
echo "viewer under Xvfb: window, picture, recording, dialogs and exit as expected"
