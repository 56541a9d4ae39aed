#!/usr/bin/env bash
# The Windows program under Wine on Wine's own DirectShow with our camera filter registered, started by
# scripts/run-windows.sh in a real X server and driven by the keyboard: a 640x480 client area, a moving
# picture after Preview, a snapshot that the independent checker reads as the test picture, the camera's
# page in Wine's property frame brightening the preview and, cancelled, giving the brightness back, a
# recording that Wine cannot build reported to the user with no file left, the frame-rate dialog, and exit
# code 0.
# TARNELO_E2E_KEEP=<dir> keeps the screenshots.
# Usage: camera_under_wine.sh <build dir>
set -euo pipefail
build_dir="$(cd "$1" && pwd)"
root="$(cd "$(dirname "$0")/../.." && pwd)"
for tool in Xvfb xdotool import wine wineserver /usr/bin/python3; do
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

# The camera's own page in Wine's property frame (whose caption is Wine's "Properties for %s", the name left
# unfilled). The camera follows the page as it is typed into: the brightness edit has the focus, and its
# highest value brightens the preview below the frame. Wine 8's frame calls no page's Apply (its Apply stays
# disabled, as it takes no OnStatusChange, and OK deactivates the pages unapplied), so the page can only be
# left as by Cancel, which gives the camera back what the page found: the next snapshot is as before.
frame=""
find_frame() { frame=$(xdotool search --onlyvisible --name '^Properties' | head -n 1) && [ -n "$frame" ]; }
frame_gone() { ! xdotool search --onlyvisible --name '^Properties' >/dev/null 2>&1; }
# The bottom of the window, below the frame.
preview_bottom() { grab "$window" "$work/$1.png" && convert "$work/$1.png" -gravity south -crop 640x200+0+0 +repage "$work/$1.png"; }
preview_brighter() {
  preview_bottom page_open && /usr/bin/python3 "$root/tests/e2e/compare_with_snapshot.py" --brighter "$work/before_page.png" "$work/page_open.png"
}
xdotool windowfocus "$window" 2>/dev/null || true
preview_bottom before_page
key alt+s s  # Video Filter Setting
wait_for 30 find_frame || fail "no property frame for the filter"
xdotool windowfocus --sync "$frame" 2>/dev/null || true
xdotool type --delay 50 100 || fail "100 could not be typed"
[ -z "${TARNELO_E2E_KEEP:-}" ] || import -window "$frame" "$TARNELO_E2E_KEEP/windows_video_proc_amp.png" || true
wait_for 15 preview_brighter || fail "the brightness typed into the filter's page did not brighten the preview"
xdotool key --delay 120 Escape || fail "the frame could not be cancelled"
wait_for 30 frame_gone || fail "the property frame did not close"
xdotool windowfocus "$window" 2>/dev/null || true
key alt+c s  # Snap
after="$work/Pictures/TarneloSnap1.BMP"
wait_for 30 has_size "$after" 921654 || fail "the second Snap wrote no 921,654-byte file"
/usr/bin/python3 "$root/tests/e2e/check_test_pattern.py" "$after" 640 480 || fail "the snapshot after the page is not the test picture"
! /usr/bin/python3 "$root/tests/e2e/compare_with_snapshot.py" --brighter "$snap" "$after" ||
  fail "the brightness stayed after the page was cancelled"

# Wine 8's capture graph builder has no SetOutputFileName (a stub: "fnCaptureGraphBuilder2_SetOutputFileName
# ... Stub!" under WINEDEBUG=fixme+quartz), so no recording can be built on it. The program must say so and
# leave no file behind; the recordings and the frame rate they run at are shown on our platform only.
failure=""
find_failure() { failure=$(xdotool search --onlyvisible --name '^Capture Video Failed!$' | head -n 1) && [ -n "$failure" ]; }
xdotool windowfocus "$window" 2>/dev/null || true
key alt+c c  # Capture Video
wait_for 60 find_failure || fail "no \"Capture Video Failed!\" box where Wine cannot record"
[ -z "${TARNELO_E2E_KEEP:-}" ] || import -window root "$TARNELO_E2E_KEEP/windows_capture_failed.png" || true
xdotool windowfocus --sync "$failure" key Return || fail "the box could not be closed"
! ls "$work/Pictures"/UVC_Capture* >/dev/null 2>&1 || fail "the failed recording left $(ls "$work/Pictures")"

# The frame-rate dialog under Wine's dialog manager, typed into as a person would (its effect on the stream
# is shown by the camera filter's own test, as no recording can show it here).
press() { xdotool key --delay 120 "$@" || fail "keys $* could not be typed"; }
dialog=""
find_dialog() { dialog=$(xdotool search --onlyvisible --name '^FPS Setting$' | head -n 1) && [ -n "$dialog" ]; }
dialog_gone() { ! xdotool search --onlyvisible --name '^FPS Setting$' >/dev/null 2>&1; }
xdotool windowfocus "$window" 2>/dev/null || true
press alt+c o
wait_for 30 find_dialog || fail "no dialog \"FPS Setting\""
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
press Tab  # from OK to the edit, whose text is then selected
xdotool type --delay 30 15 || fail "15 could not be typed"
[ -z "${TARNELO_E2E_KEEP:-}" ] || import -window root "$TARNELO_E2E_KEEP/windows_frame_rate.png" || true
press Tab space  # back to OK, and press it
wait_for 30 dialog_gone || fail "\"FPS Setting\" did not close"

xdotool windowfocus "$window" 2>/dev/null || true
xdotool key --window "$window" --delay 120 alt+s x 2>/dev/null || true  # Exit
status=0
wait "$viewer" || status=$?
[ $status -eq 0 ] || fail "exit code $status"
echo "passed: client area, moving picture, snapshot, the camera's page, the recording Wine cannot build reported, the frame-rate dialog, exit code 0"
