#!/usr/bin/env bash
# The viewer on emulated V4L2 cameras made from real devices' descriptions, as a person with such a camera
# meets it: for each description, the camera named "KRV-M482CAM" is found (no virtual camera), Preview shows
# the test picture at the description's first size, Snap writes a bitmap of that size and Capture Video a
# recording ffprobe reads at that size; its brightness typed on the camera's pages reaches it and brightens
# the picture. Then, on one camera: pulled out during preview the window keeps its
# picture; plugged in again, Preview off and on shows it moving again; pulled out during a recording (MPEG-2
# or AVI) the file stays readable; pulled out with the camera's pages open they still close; Exit then ends the viewer
# with code 0 within 2 seconds. Plugged into another port, a camera with a serial number is known again by it.
# TARNELO_E2E_KEEP=<dir> keeps the screenshots.
# Usage: emulated_camera_under_xvfb.sh <build dir> <descriptions dir> [more descriptions]
set -euo pipefail
build_dir="$(cd "$1" && pwd)"
descriptions="$(cd "$2" && pwd)"
more_descriptions=()
for extra in "${@:3}"; do more_descriptions+=("$(cd "$(dirname "$extra")" && pwd)/$(basename "$extra")"); done
root="$(cd "$(dirname "$0")/../.." && pwd)"
for tool in Xvfb xdotool import ffprobe /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
# Room for a 1920x1080 picture with the window around it.
. "$(dirname "$0")/own_x_server.sh" 2560x1600 "$0" "$@"

work="$(mktemp -d)"
viewer=""
trap '[ -z "$viewer" ] || kill "$viewer" 2>/dev/null || true; rm -rf "$work"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"  # the X and Qt libraries' own allocations at exit
unset TARNELO_VIRTUAL_CAMERA
export TARNELO_BUILD_DIR="$build_dir"
python=/usr/bin/python3

fail() {
  echo "FAILED: $*"
  echo "--- X server:"; cat "$TARNELO_E2E_X_LOG" 2>/dev/null || true
  echo "--- viewer:"; cat "$work/viewer.log" 2>/dev/null || true
  echo "--- emulator:"; cat "$work/emulator.log" 2>/dev/null || true
  exit 1
}

. "$(dirname "$0")/waiting.sh"
# The emulator's record holds a line (a fixed string) at least the given number of times.
logged() { [ "$(grep -cF -- "$1" "$work/emulator.log" 2>/dev/null)" -ge "${2:-1}" ]; }
grab() {
  timeout 30 import -window "$window" "$2" || fail "no screenshot of the window"
  [ -z "${TARNELO_E2E_KEEP:-}" ] || cp "$2" "$TARNELO_E2E_KEEP/"
}
key() { xdotool key --window "$window" --delay 150 "$@" || fail "keys $* did not reach the window"; }
# A take that lost more than a small share of the camera's frames (a loaded machine) says so when it stops;
# the message is read out and answered.
# The preview's camera went away (pulled out, or not back where it can be found again): the viewer says so.
preview_failed() { xdotool search --onlyvisible --name '^Preview Failed!$' >/dev/null 2>&1; }
answer_preview_failed() {
  wait_for 15 preview_failed || fail "no message that the preview stopped $1"
  xdotool key --delay 120 Return || fail "Return could not be typed"
  wait_for 5 not preview_failed || fail "the message that the preview stopped did not close"
}
not() { ! "$@"; }
failures_open() {
  [ "$(xdotool search --onlyvisible --name '^(Capture Video|Preview) Failed!$' 2>/dev/null | wc -l)" -eq "$1" ]
}
lost_frames_told() { xdotool search --onlyvisible --name '^Capture Video Failed!$' >/dev/null 2>&1; }
answer_lost_frames() {
  if wait_for 3 lost_frames_told; then
    echo "$1: the viewer told that the take lost frames"
    xdotool key --delay 120 Return || fail "Return could not be typed"
  fi
}
# A fault command for the camera at /dev/video0, e.g. "unplug": written, then waited for until taken.
command_to_camera() {
  echo "$1 video0" >> "$work/control"
  wait_for 15 logged "video0 $1" || fail "the emulator did not take \"$1\""
}

window=""
find_window() { window=$(xdotool search --onlyvisible --name '^Tarnelo$' | head -n 1) && [ -n "$window" ]; }

start_viewer() {
  local description=$1
  rm -rf "$work/Pictures" && mkdir -p "$work/Pictures"
  : > "$work/control"
  : > "$work/emulator.log"
  start_in_x 120 "$work/viewer.log" find_window env XDG_PICTURES_DIR="$work/Pictures" \
    V4L2_EMULATOR_CONTROL="$work/control" V4L2_EMULATOR_LOG="$work/emulator.log" \
    "$root/scripts/emulate-camera.sh" "$description" -- "$build_dir/tarnelo" ||
    fail "no window titled Tarnelo on $(basename "$description")"
  xdotool windowfocus "$window" 2>/dev/null || true
}

exit_viewer() {
  xdotool key --delay 120 alt+s x 2>/dev/null || true  # the window is gone before the last key is released
  local status=0
  wait "$viewer" || status=$?
  viewer=""
  [ $status -eq 0 ] || fail "exit code $status"
}

find_dialog() { xdotool search --onlyvisible --name '^Properties$' >/dev/null 2>&1; }
dialog_gone() { ! find_dialog; }

# How many of "Video Proc Amp", "Camera Control" and "Device Controls" the description's controls fill.
page_count() {
  awk '/^controls:/ { on = 1; next }
       on && NF >= 3 {
         if ($1 ~ /^(brightness|contrast|hue|saturation|sharpness|gamma|white_balance_temperature|backlight_compensation|gain|power_line_frequency)$/) vpa = 1
         else if ($1 ~ /^(zoom_absolute|focus_absolute|exposure_absolute|iris_absolute|pan_absolute|tilt_absolute|exposure_auto_priority)$/) cc = 1
         else if ($1 !~ /^(white_balance_temperature_auto|white_balance_automatic|autogain|hue_auto|exposure_auto|focus_auto)$/) other = 1
       }
       END { print vpa + cc + other }' "$1"
}
# The window's picture is brighter than the one in the given screenshot.
brighter_than() {
  grab "$window" "$work/$name-brighter.png" && $python -c '
import sys
from PIL import Image, ImageStat
before, after = (ImageStat.Stat(Image.open(f).convert("L")).mean[0] for f in sys.argv[1:])
sys.exit(0 if after > before + 8 else 1)' "$1" "$work/$name-brighter.png"
}

# The first size listed under formats:, as the description gives it (the largest, for a range of sizes).
first_size() {
  awk '/^formats:/ { on = 1; next }
       on && NF >= 2 { print ($2 == "stepwise" || $2 == "continuous") ? $5 : $2; exit }' "$1"
}

for description in "$descriptions"/*.txt "${more_descriptions[@]}"; do
  name=$(basename "$description" .txt)
  size=$(first_size "$description")
  width=${size%x*}
  height=${size#*x}
  echo "== $name: ${width}x${height}"
  start_viewer "$description"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  [ "$WIDTH" -eq "$width" ] && [ "$HEIGHT" -gt "$height" ] ||
    fail "$name: window ${WIDTH}x${HEIGHT} does not hold the ${width}x${height} picture below its menu"

  key alt+c p  # Preview
  wait_for 30 logged "STREAMON" || fail "$name: Preview did not start the camera's stream"
  shown=0
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    grab "$window" "$work/$name-preview.png"
    if $python "$root/tests/e2e/check_test_pattern.py" "$work/$name-preview.png" "$width" "$height"; then
      shown=1
      break
    fi
    sleep 0.5  # the first frames may still be on their way to the window
  done
  [ $shown -eq 1 ] || fail "$name: the window does not show the camera's picture"

  key alt+c s  # Snap
  snap="$work/Pictures/TarneloSnap0.BMP"
  wait_for 30 has_size "$snap" $((54 + ((width * 3 + 3) / 4 * 4) * height)) || fail "$name: Snap wrote no ${width}x${height} bitmap"
  $python "$root/tests/e2e/check_test_pattern.py" "$snap" "$width" "$height" || fail "$name: the snapshot is not the camera's picture"

  key alt+c c  # Capture Video
  wait_for 60 grows_past "$work/Pictures/UVC_Capture.mpg" 100000 || fail "$name: the recording does not grow"
  key alt+c c
  wait_for 60 settled "$work/Pictures/UVC_Capture.mpg" || fail "$name: no recording"
  answer_lost_frames "$name"
  probe=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 \
    "$work/Pictures/UVC_Capture.mpg")
  echo "$name recording: $probe"
  case "$probe" in
    "mpeg2video,$width,$height"*) ;;
    *) fail "$name: ffprobe reads the recording as $probe" ;;
  esac

  # The camera's pages: Tab past the page tabs, OK and Cancel to brightness, the first control of "Video
  # Proc Amp", type its maximum, Enter (OK): the camera takes it and the picture brightens.
  brightness_max=$(awk '$1 == "brightness" { for (i = 1; i <= NF; i++) if ($i ~ /^max=/) print substr($i, 5) }' "$description")
  if [ -n "$brightness_max" ]; then
    grab "$window" "$work/$name-before-pages.png"
    xdotool windowfocus "$window" 2>/dev/null || true
    # Typed to the focus, not sent to the window: a sent Alt would stay down for the keys after the pages.
    xdotool key --delay 150 alt+s s || fail "$name: keys alt+s s could not be typed"
    wait_for 15 find_dialog || fail "$name: the camera's pages did not open"
    tabs=$(( $(page_count "$description") + 2 ))
    xdotool key --delay 150 $(for _ in $(seq $tabs); do printf 'Tab '; done) || fail "$name: Tab could not be typed"
    xdotool type --delay 100 -- "$brightness_max" || fail "$name: the brightness could not be typed"
    xdotool key --delay 150 Return || fail "$name: Return could not be typed"
    wait_for 15 dialog_gone || fail "$name: OK did not close the camera's pages"
    wait_for 15 logged "control brightness 0x00980900 = $brightness_max" ||
      fail "$name: the brightness typed on the page did not reach the camera"
    brightened=0
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
      if brighter_than "$work/$name-before-pages.png"; then
        brightened=1
        break
      fi
      sleep 0.5  # frames of the new brightness may still be on their way to the window
    done
    [ $brightened -eq 1 ] || fail "$name: the picture did not brighten"
    xdotool windowfocus "$window" 2>/dev/null || true  # no window manager gives it back
  fi
  exit_viewer
done

# Pulled out and plugged in again, on the lightest camera.
description="$descriptions/uvc-720p-yuyv-mjpg.txt"
[ -e "$description" ] || description=$(ls "$descriptions"/*.txt | head -n 1)
size=$(first_size "$description")
width=${size%x*}
height=${size#*x}
echo "== unplug and replug: $(basename "$description")"
start_viewer "$description"
key alt+c p
wait_for 30 logged "STREAMON" || fail "Preview did not start the camera's stream"
shows_picture() {
  grab "$window" "$work/$1.png" && $python "$root/tests/e2e/check_test_pattern.py" "$work/$1.png" "$width" "$height"
}
wait_for 30 shows_picture before-unplug || fail "the window does not show the camera's picture"
command_to_camera unplug
stream_ended() { grep -q "No such device" "$work/viewer.log"; }
wait_for 5 stream_ended || fail "the camera's stream did not end when it was pulled out"
kill -0 "$viewer" 2>/dev/null || fail "the viewer ended when the camera was pulled out"
grab "$window" "$work/unplugged.png"
$python "$root/tests/e2e/check_test_pattern.py" "$work/unplugged.png" "$width" "$height" ||
  fail "the window lost its last picture when the camera was pulled out"
answer_preview_failed "when the camera was pulled out"

command_to_camera replug
key alt+c p  # Preview off
key alt+c p  # and on
wait_for 30 logged "STREAMON" 2 || fail "Preview off and on did not stream the camera plugged in again"
grab "$window" "$work/replugged-1.png"
shown=0
for attempt in 1 2 3 4 5 6 7 8 9 10; do
  grab "$window" "$work/replugged-2.png"
  if $python "$root/tests/e2e/check_test_pattern.py" "$work/replugged-2.png" "$width" "$height" &&
     $python "$root/tests/e2e/compare_with_snapshot.py" --moving "$work/replugged-1.png" "$work/replugged-2.png"; then
    shown=1
    break
  fi
  sleep 0.5
done
[ $shown -eq 1 ] || fail "after the camera came back the picture does not move"

# The camera pulled out while it records into the given file: the recording ends by itself, finished, the
# viewer says why, and the file reads with the frames it holds at the camera's size.
recording_failed() { xdotool search --onlyvisible --name '^Capture Video Failed!$' >/dev/null 2>&1; }
cut_short_by_unplug() {
  local file=$1 frames
  command_to_camera unplug
  wait_for 15 recording_failed || fail "no message that the recording into $file ended when the camera was pulled out"
  # That message says the camera is gone; the preview, which cannot come back without it, is shown off
  # without a second one.
  xdotool key --delay 120 Return || fail "Return could not be typed"
  wait_for 5 failures_open 0 || fail "the message did not close, or another followed"
  wait_for 60 settled "$file" || fail "no $file after the camera was pulled out"
  frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=width,height,nb_read_frames \
    -of csv=p=0 "$file")
  echo "$(basename "$file") cut short by the unplug: $frames"
  case "$frames" in
    "$width,$height,"[1-9]*) ;;
    *) fail "$file cut short reads as $frames" ;;
  esac
}

key alt+c c  # Capture Video, then pulled out while it records
wait_for 60 grows_past "$work/Pictures/UVC_Capture.mpg" 100000 || fail "the recording does not grow"
cut_short_by_unplug "$work/Pictures/UVC_Capture.mpg"

# Pulled out while the camera's own pages are open: they close, nothing hangs.
command_to_camera replug
key alt+c p  # Preview, shown off since the camera went away, on again
wait_for 30 logged "STREAMON" 3 || fail "Preview did not stream the camera plugged in again"
xdotool windowfocus "$window" 2>/dev/null || true
xdotool key --delay 150 alt+s s || fail "keys alt+s s could not be typed"
wait_for 15 find_dialog || fail "the camera's pages did not open"
command_to_camera unplug
answer_preview_failed "when the camera was pulled out with its pages open"
xdotool key --delay 120 Escape || fail "Escape could not be typed"
wait_for 15 dialog_gone || fail "the camera's pages did not close after the camera was pulled out"

xdotool windowfocus "$window" 2>/dev/null || true
xdotool key --delay 120 alt+s x 2>/dev/null || true
for _ in $(seq 20); do
  kill -0 "$viewer" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$viewer" 2>/dev/null && fail "Exit did not end the viewer within 2 seconds of the camera being pulled out"
status=0
wait "$viewer" || status=$?
viewer=""
[ $status -eq 0 ] || fail "exit code $status after the camera was pulled out"

# Pulled out during an AVI recording (no encoder installed): the file stays readable too.
echo "== unplug during an AVI recording"
TARNELO_NO_ENCODERS=1 start_viewer "$description"
key alt+c p
wait_for 30 logged "STREAMON" || fail "Preview did not start the camera's stream"
key alt+c c  # Capture Video: first the notice that the recording is made as AVI
notice() { xdotool search --onlyvisible --name '^MPEG Encoder Not Initialed\.$' >/dev/null 2>&1; }
wait_for 15 notice || fail "no notice that the recording is made as AVI"
xdotool key --delay 120 Return || fail "Return could not be typed"
wait_for 60 grows_past "$work/Pictures/UVC_Capture.avi" 1000000 || fail "the AVI recording does not grow"
cut_short_by_unplug "$work/Pictures/UVC_Capture.avi"
exit_viewer

# Pulled out and plugged into another port: the same camera, known by its serial number, streams again.
echo "== replugged into another port, known by its serial number"
description="$root/tests/emulator/camera-a.txt"
size=$(first_size "$description")
width=${size%x*}
height=${size#*x}
start_viewer "$description"
key alt+c p
wait_for 30 logged "STREAMON" || fail "Preview did not start the camera's stream"
wait_for 30 shows_picture serial-before || fail "the window does not show the camera's picture"
command_to_camera unplug
wait_for 5 stream_ended || fail "the camera's stream did not end when it was pulled out"
answer_preview_failed "when the camera was pulled out"
echo "replug video0 usb-0000:00:14.0-9" >> "$work/control"
wait_for 15 logged "video0 replug usb-0000:00:14.0-9" || fail "the emulator did not plug the camera into another port"
key alt+c p  # Preview off
key alt+c p  # and on
wait_for 30 logged "STREAMON" 2 || fail "Preview off and on did not stream the camera plugged into another port"
grab "$window" "$work/serial-1.png"
moving() {
  grab "$window" "$work/serial-2.png" &&
    $python "$root/tests/e2e/check_test_pattern.py" "$work/serial-2.png" "$width" "$height" &&
    $python "$root/tests/e2e/compare_with_snapshot.py" --moving "$work/serial-1.png" "$work/serial-2.png"
}
wait_for 30 moving || fail "after the camera came back in another port the picture does not move"
exit_viewer
echo "emulated cameras under Xvfb: found, picture, snapshot, recording, unplug, replug and exit as expected"
