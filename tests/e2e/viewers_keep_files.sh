#!/usr/bin/env bash
# No file is lost or replaced when two viewers record at once from the default paths, nor by a later run:
# two complete recordings side by side, and a second run's snapshot and recording leave the earlier files
# byte for byte as they were.
# Usage: viewers_keep_files.sh <build dir>
set -euo pipefail
build_dir="$(cd "$1" && pwd)"
for tool in Xvfb xdotool ffprobe md5sum; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
. "$(dirname "$0")/own_x_server.sh" 1600x1200 "$0" "$@"

work="$(mktemp -d)"
viewers=()
trap 'kill "${viewers[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
pictures="$work/Pictures"
mkdir -p "$pictures"
export XDG_PICTURES_DIR="$pictures" TARNELO_VIRTUAL_CAMERA=1
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"  # the X and Qt libraries' own allocations at exit

fail() {
  echo "FAILED: $*"
  echo "--- X server:"; cat "$TARNELO_E2E_X_LOG" 2>/dev/null || true
  for log in "$work"/viewer*.log; do echo "--- $log"; cat "$log"; done
  exit 1
}
. "$(dirname "$0")/waiting.sh"

# Starts a viewer and waits until one more window titled Tarnelo is shown; its id goes to $started.
started=""
start_viewer() {
  local before
  before=$(xdotool search --onlyvisible --name '^Tarnelo$' 2>/dev/null | sort || true)
  "$build_dir/tarnelo" > "$work/viewer$1.log" 2>&1 &
  viewers+=($!)
  new_window() {
    started=$(comm -13 <(echo "$before") <(xdotool search --onlyvisible --name '^Tarnelo$' 2>/dev/null | sort) | head -n 1)
    [ -n "$started" ]
  }
  wait_for 120 new_window || fail "viewer $1 showed no window"
}
# Types keys into one viewer's window, given focus first as a person's click would.
keys_to() {
  local window=$1
  shift
  xdotool windowfocus --sync "$window" && xdotool key --delay 150 "$@" || fail "keys $* did not reach $window"
}
finish() {
  local status=0
  wait "$1" || status=$?
  [ $status -eq 0 ] || fail "a viewer ended with code $status"
}
frames_of() {
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=width,height,nb_read_frames -of csv=p=0 "$1"
}

start_viewer 1
first=$started
start_viewer 2
second=$started
keys_to "$first" alt+c p alt+c s    # Preview and one snapshot in the first viewer
wait_for 15 has_size "$pictures/TarneloSnap0.BMP" 921654 || fail "no snapshot from the first viewer"
keys_to "$second" alt+c p
keys_to "$first" alt+c c            # both record at once to the default path
keys_to "$second" alt+c c
sleep 2                             # the recordings' length
keys_to "$first" alt+c c
keys_to "$second" alt+c c
keys_to "$first" alt+s x
keys_to "$second" alt+s x
finish "${viewers[0]}"
finish "${viewers[1]}"

for name in "UVC_Capture.mpg" "UVC_Capture (1).mpg"; do
  [ -f "$pictures/$name" ] || fail "no $name: $(ls "$pictures")"
  read -r width height count < <(frames_of "$pictures/$name" | tr ',' ' ')
  echo "$name: ${width}x$height, $count frames"
  [ "$width" = 640 ] && [ "$height" = 480 ] && [ "$count" -ge 10 ] || fail "$name is not a whole recording"
done

# A second run: its snapshot and recording take new names; the earlier files stay as they were.
before=$(cd "$pictures" && md5sum -- *)
start_viewer 3
keys_to "$started" alt+c p alt+c s alt+c c
sleep 1
keys_to "$started" alt+c c alt+s x
finish "${viewers[2]}"
wait_for 15 has_size "$pictures/TarneloSnap1.BMP" 921654 || fail "the second run's snapshot is not TarneloSnap1.BMP"
[ -f "$pictures/UVC_Capture (2).mpg" ] || fail "the second run's recording is not UVC_Capture (2).mpg"
(cd "$pictures" && echo "$before" | md5sum --quiet -c -) || fail "an earlier file was changed"
echo "two viewers and a second run: every file kept"
