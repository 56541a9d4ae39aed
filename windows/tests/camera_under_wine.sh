#!/usr/bin/env bash
# The Windows program under Wine on Wine's own DirectShow with our camera filter registered, started by
# scripts/run-windows.sh in a real X server and driven by the keyboard: a 640x480 client area, a moving
# picture after Preview, a snapshot that the independent checker reads as the test picture, an AVI
# recording at the camera's rate, the frame-rate dialog's 15 fps in the next recording, and exit code 0.
# TARNELO_E2E_KEEP=<dir> keeps the screenshots.
# Usage: camera_under_wine.sh <build dir>
set -euo pipefail
build_dir="$(cd "$1" && pwd)"
root="$(cd "$(dirname "$0")/../.." && pwd)"
for tool in Xvfb xdotool import ffprobe wine wineserver /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
. "$root/tests/e2e/own_x_server.sh" 1280x1024 "$0" "$@"

work="$(mktemp -d)"
. "$root/windows/wine_env.sh"
tarnelo_wine_env "$build_dir"
# My Pictures of the prefix points into the work folder while the test runs.
folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
saved=$(wine reg query "$folders" /v "My Pictures" 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_EXPAND_SZ *//p')
mkdir -p "$work/Pictures"
wine reg add "$folders" /v "My Pictures" /t REG_EXPAND_SZ /d "$(winepath -w "$work/Pictures")" /f >/dev/null
restore() {
  if [ -n "$saved" ]; then
    wine reg add "$folders" /v "My Pictures" /t REG_EXPAND_SZ /d "$saved" /f >/dev/null 2>&1 || true
  else
    wine reg delete "$folders" /v "My Pictures" /f >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap restore EXIT

TARNELO_WINDOWS_BUILD_DIR="$build_dir" "$root/scripts/run-windows.sh" > "$work/viewer.log" 2>&1 &
viewer=$!

fail() {
  echo "FAILED: $*"
  echo "--- X server:"; cat "$TARNELO_E2E_X_LOG" 2>/dev/null || true
  grep -v '^ALSA' "$work/viewer.log" || true
  [ -z "${TARNELO_E2E_KEEP:-}" ] || import -window root "$TARNELO_E2E_KEEP/windows_camera_failure.png" || true
  kill "$viewer" 2>/dev/null || true
  # Whatever still runs in the build tree's prefix was started here.
  wineserver -k 2>/dev/null || true
  exit 1
}

. "$root/tests/e2e/waiting.sh"

window=""
find_window() { window=$(xdotool search --onlyvisible --name '^Tarnelo$' | head -n 1) && [ -n "$window" ]; }
wait_for 180 find_window || fail "no window titled Tarnelo"
xdotool windowfocus "$window" 2>/dev/null || true
size=$(wine "$build_dir/windows/client_size.exe" Tarnelo 2>/dev/null | tr -d '\r') || fail "no client area to read"
echo "client area $size"
[ "$size" = "640x480" ] || fail "client area $size, not the frame's 640x480"

grab() { timeout 30 import -window "$1" "$2" || fail "no screenshot of window $1"; }
key() { xdotool key --window "$window" --delay 150 "$@" || fail "keys $* did not reach the window"; }

key alt+c p  # Preview
snap="$work/Pictures/TarneloSnap0.BMP"
key alt+c s  # Snap
grab "$window" "$work/shot1.png"
wait_for 30 has_size "$snap" 921654 || fail "Snap wrote no 921,654-byte file"
/usr/bin/python3 "$root/tests/e2e/check_test_pattern.py" "$snap" 640 480 || fail "the snapshot is not the test picture"
# The window shows the camera's picture, and it moves.
matched=0
for attempt in 1 2 3 4 5; do
  if /usr/bin/python3 "$root/tests/e2e/compare_with_snapshot.py" "$work/shot$attempt.png" "$snap"; then
    matched=1
    break
  fi
  grab "$window" "$work/shot$((attempt + 1)).png"
done
[ -z "${TARNELO_E2E_KEEP:-}" ] || cp "$work"/shot*.png "$snap" "$TARNELO_E2E_KEEP/"
[ $matched -eq 1 ] || fail "the window does not show the camera's picture"
grab "$window" "$work/later.png"
/usr/bin/python3 "$root/tests/e2e/compare_with_snapshot.py" --moving "$work/shot$attempt.png" "$work/later.png" ||
  fail "the picture does not move"

press() { xdotool key --delay 120 "$@" || fail "keys $* could not be typed"; }
no_encoder_box=""
find_no_encoder_box() {
  no_encoder_box=$(xdotool search --onlyvisible --name '^MPEG Encoder Not Initialed\.$' | head -n 1) && [ -n "$no_encoder_box" ]
}
# Records for about the given seconds; Wine has no MPEG-2 encoder, so the program says it records AVI.
record() {
  local file=$1 seconds=$2 started ended
  key alt+c c
  wait_for 30 find_no_encoder_box || fail "no note that the recording is AVI"
  xdotool windowfocus --sync "$no_encoder_box" key Return || fail "the note could not be closed"
  wait_for 30 grows_past "$file" 100000 || fail "the recording does not grow"
  started=$(date +%s.%N)
  sleep "$seconds"  # the recording's length
  xdotool windowfocus "$window" 2>/dev/null || true
  key alt+c c
  ended=$(date +%s.%N)
  wait_for 60 settled "$file" || fail "no recording in $file"
  recorded=$(/usr/bin/python3 -c "print(round($ended - $started, 2))")
}
# width,height,frames,rate of the file's video as ffprobe reads it.
probe() {
  ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries stream=width,height,nb_read_frames,r_frame_rate -of csv=p=0 "$1"
}
# The frame count is within 10% of the seconds recorded times the rate.
check_recording() {
  local file=$1 rate=$2 info width height frames fps
  info=$(probe "$file") || fail "ffprobe cannot read $file"
  echo "$(basename "$file"): $info after ${recorded}s"
  IFS=, read -r width height fps frames <<< "$info"
  [ "$width,$height" = "640,480" ] || fail "$file is ${width}x${height}"
  [ "$fps" = "$rate/1" ] || fail "$file runs at $fps, not $rate fps"
  /usr/bin/python3 - "$frames" "$recorded" "$rate" <<'PY' || fail "$frames frames in ${recorded}s at $rate fps"
import sys
frames, seconds, rate = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
sys.exit(0 if abs(frames - seconds * rate) <= 0.1 * seconds * rate else 1)
PY
}

xdotool windowfocus "$window" 2>/dev/null || true
record "$work/Pictures/UVC_Capture.avi" 3
check_recording "$work/Pictures/UVC_Capture.avi" 30

# The frame-rate dialog, typed into as a person would; the next recording runs at its rate.
dialog=""
find_dialog() { dialog=$(xdotool search --onlyvisible --name '^FPS Setting$' | head -n 1) && [ -n "$dialog" ]; }
dialog_gone() { ! xdotool search --onlyvisible --name '^FPS Setting$' >/dev/null 2>&1; }
xdotool windowfocus "$window" 2>/dev/null || true
press alt+c o
wait_for 30 find_dialog || fail "no dialog \"FPS Setting\""
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
press Tab  # from OK to the edit, whose text is then selected
xdotool type --delay 30 15 || fail "15 could not be typed"
press Tab space  # back to OK, and press it
wait_for 30 dialog_gone || fail "\"FPS Setting\" did not close"
xdotool windowfocus "$window" 2>/dev/null || true
record "$work/Pictures/UVC_Capture (1).avi" 3
check_recording "$work/Pictures/UVC_Capture (1).avi" 15

xdotool windowfocus "$window" 2>/dev/null || true
xdotool key --window "$window" --delay 120 alt+s x 2>/dev/null || true  # Exit
status=0
wait "$viewer" || status=$?
[ $status -eq 0 ] || fail "exit code $status"
echo "passed: client area, moving picture, snapshot, AVI recordings at 30 and 15 fps, exit code 0"
