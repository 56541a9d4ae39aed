#!/usr/bin/env bash
# Recordings outlive the ways the viewer can end. The real viewer records AVI (no encoder installed) from the
# virtual camera in a real X server, driven by the keyboard, and is ended:
# - by kill -9 at a random moment, 20 times: every file plays in ffmpeg and GStreamer with all its frames but
#   the last second, and its header states how many frames it holds to within 30;
# - by SIGTERM, SIGINT and SIGHUP (exit status 0, as Exit), and by the loss of its X server: the file is
#   complete (its header counts every frame, and its index is there).
# Frames present are the video chunks wholly in the file, counted by tests/e2e/avi_chunks.py.
# Usage: recordings_survive_endings.sh <build dir>
set -euo pipefail
build_dir="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
for tool in Xvfb xdotool ffprobe gst-launch-1.0 /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
. "$(dirname "$0")/own_x_server.sh" 1280x1024 "$0" "$@"

work="$(mktemp -d)"
viewer=""
own_x=""
cleanup() {
  [ -z "$viewer" ] || kill -9 "$viewer" 2>/dev/null || true
  [ -z "$own_x" ] || kill -9 "$own_x" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export TARNELO_VIRTUAL_CAMERA=1 TARNELO_NO_ENCODERS=1
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"

fail() {
  echo "FAILED: $*"
  echo "--- X server:"; cat "$TARNELO_E2E_X_LOG" 2>/dev/null || true
  [ ! -f "$work/viewer.log" ] || cat "$work/viewer.log"
  exit 1
}

. "$here/waiting.sh"

window=""
find_window() { window=$(xdotool search --onlyvisible --name '^Tarnelo$' | head -n 1) && [ -n "$window" ]; }
prompt_shown() { xdotool search --onlyvisible --name '^MPEG Encoder Not Initialed\.$' >/dev/null; }
recording=""
# The recording has begun once its file holds a few frames (640x480 YUY2: 600 KB each).
recording_started() {
  recording=$(ls "$pictures"/*.avi 2>/dev/null | head -n 1) && [ -n "$recording" ] &&
    [ "$(stat -c %s "$recording")" -gt 3000000 ]
}

# Starts the viewer on a fresh pictures folder and starts an AVI recording in it.
start_recording() {
  pictures="$work/pictures-$1"
  mkdir -p "$pictures"
  start_in_x 60 "$work/viewer.log" find_window env XDG_PICTURES_DIR="$pictures" "$build_dir/tarnelo" ||
    fail "no window titled Tarnelo"
  xdotool key --window "$window" --delay 80 alt+c p alt+c c || fail "keys did not reach the window"
  # Without an encoder the viewer first says the video will be AVI.
  wait_for 30 prompt_shown || fail "no AVI notice"
  xdotool key --delay 80 Return || fail "the notice could not be answered"
  wait_for 30 recording_started || fail "no recording began"
}

# "<whole chunks> <header count> <index>" of a file.
chunks() { /usr/bin/python3 "$here/avi_chunks.py" "$1"; }
ffmpeg_frames() {
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"
}
gstreamer_frames() {
  gst-launch-1.0 -v filesrc location="$1" ! decodebin ! fakesink silent=false 2>&1 |
    grep -c 'fakesink0: last-message = chain' || true
}

# kill -9 at a random moment of the recording's first seconds.
for run in $(seq 20); do
  start_recording "kill$run"
  sleep "$(awk -v r=$RANDOM 'BEGIN { printf "%.2f", r / 32767 * 2 }')"  # the random moment itself
  kill -9 "$viewer"
  wait "$viewer" 2>/dev/null || true
  viewer=""
  read -r present header _ < <(chunks "$recording")
  by_ffmpeg=$(ffmpeg_frames "$recording")
  by_gstreamer=$(gstreamer_frames "$recording")
  echo "kill -9 #$run: $present frames in the file, header $header, ffmpeg $by_ffmpeg, GStreamer $by_gstreamer"
  [ "$present" -gt 0 ] || fail "no frame in $recording"
  [ "$by_ffmpeg" -ge $((present - 30)) ] || fail "ffmpeg reads $by_ffmpeg of $present frames"
  [ "$by_gstreamer" -ge $((present - 30)) ] || fail "GStreamer reads $by_gstreamer of $present frames"
  [ "$header" -ge $((present - 30)) ] && [ "$header" -le "$present" ] ||
    fail "the header states $header frames for $present"
done

complete() {
  local what=$1 file=$2
  read -r present header index < <(chunks "$file")
  by_ffmpeg=$(ffmpeg_frames "$file")
  by_gstreamer=$(gstreamer_frames "$file")
  echo "$what: $present frames, header $header, index $index, ffmpeg $by_ffmpeg, GStreamer $by_gstreamer"
  [ "$present" -gt 0 ] && [ "$header" -eq "$present" ] && [ "$index" -eq 1 ] &&
    [ "$by_ffmpeg" -eq "$present" ] && [ "$by_gstreamer" -eq "$present" ] || fail "$what: $file is not complete"
}

# SIGTERM, SIGINT, SIGHUP: the viewer closes its window as Exit would, and ends.
for signal in TERM INT HUP; do
  start_recording "$signal"
  kill -"$signal" "$viewer"
  status=0
  wait "$viewer" || status=$?
  viewer=""
  [ "$status" -eq 0 ] || fail "SIG$signal ended the viewer with status $status"
  complete "SIG$signal" "$recording"
done

# The X server goes away under the viewer. Xvfb picks a free display itself and names it once it accepts
# connections.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$work/display" > "$work/xvfb.log" 2>&1 &
own_x=$!
for _ in $(seq 600); do [ -s "$work/display" ] && break; sleep 0.05; done
display=$(tr -d '[:space:]' < "$work/display")
[ -n "$display" ] || fail "no X server of its own: $(cat "$work/xvfb.log")"
DISPLAY=":$display" start_recording lostx
kill -9 "$own_x"
wait "$own_x" 2>/dev/null || true
own_x=""
for _ in $(seq 600); do kill -0 "$viewer" 2>/dev/null || break; sleep 0.05; done
kill -0 "$viewer" 2>/dev/null && fail "the viewer outlived its X server"
wait "$viewer" 2>/dev/null || true
viewer=""
complete "X server lost" "$recording"
echo "every recording readable"
