#!/usr/bin/env bash
# The preview's whole-process CPU, as a user meets it, beside GStreamer in the same run, under one Xvfb.
#
# For each case (pixel format and size of the virtual camera, live at 30 fps) it measures utime+stime from
# /proc over BENCH_SECONDS (default 20) after BENCH_WARMUP seconds (default 5) of:
#   ours      the viewer (build/tarnelo) on the virtual camera, Preview turned on by the keyboard
#   our src   the virtual camera alone, streaming into a null sink (build/bench/virtual_camera_alone)
#   gst       GStreamer's pipeline for the same picture: videotestsrc is-live=true with the same caps !
#             videoconvert ! ximagesink; for MJPEG the source encodes at quality 90, 4:2:2 like our camera,
#             and jpegdec decodes it
#   gst src   the same GStreamer source into fakesink
# and prints, per case, each figure in % of one core, the like-for-like ratio (ours - our src) / (gst - gst
# src), the frames the viewer drew against those its camera sent in the window, the time from a frame
# leaving the camera to the end of its paint (median and 99th percentile), and the viewer's context switches
# (all its threads, voluntary and not) per frame drawn: an outlier with many more is ours waking or being
# pushed off the core more, one with the usual count is the machine's load or the other side.
#
# With BENCH_RECORD=1 it then records MPEG-2 at 1920x1080 YUY2 30 fps with Preview on for BENCH_RECORD_SECONDS
# (default 60) and prints the viewer's CPU, the frames in the file against its duration, beside ffmpeg's live
# encode of a 1080p30 test source with the same encoder and quantiser (no display) and GStreamer's YUY2
# preview at that size, measured in the same run.
#
# With BENCH_DISPLAY=wayland the viewer is a native Wayland client (Qt's wayland platform) of a Weston running
# on its X11 backend inside the Xvfb, and GStreamer shows through waylandsink, converting to BGRx first as the
# viewer converts to its 32-bit frames (so that neither side hands a conversion to the compositor). Weston's
# own CPU, the same work for both sides, is in neither figure.
#
# With BENCH_TOGETHER=1 the four of a case run at the same time and are measured over the same window, so
# that a change in the machine's load from other work (a build) weighs on both sides alike instead of on
# whichever happened to be measured then; each adds only a few % of a core to the others' load.
#
# Usage: bench/preview_cpu.sh [build dir]   (BENCH_CASES="YUY2:640x480 MJPG:1920x1080" picks cases;
# BENCH_RUNS=n repeats the whole set)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
seconds="${BENCH_SECONDS:-20}"
warmup="${BENCH_WARMUP:-5}"
runs="${BENCH_RUNS:-1}"
cases="${BENCH_CASES:-YUY2:640x480 YUY2:1920x1080 MJPG:640x480 MJPG:1920x1080}"
display_kind="${BENCH_DISPLAY:-x11}"
tools="Xvfb xdotool gst-launch-1.0 python3"
[ "$display_kind" = x11 ] || tools+=" weston"
for tool in $tools; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/install-deps.sh installs it"; exit 1; }
done
for binary in "$build/tarnelo" "$build/bench/virtual_camera_alone"; do
  [ -x "$binary" ] || { echo "$binary is missing: cmake --build $build"; exit 1; }
done

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# One X server for the whole run, large enough for a 1080p window with its menu.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 2560x1600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$display"
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
xdotool getdisplaygeometry >/dev/null || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }

# Weston, for the Wayland case: its window fills most of the X screen; keys typed on the X server while the
# pointer rests in its corner go to the Wayland client it has focused.
if [ "$display_kind" = wayland ]; then
  export XDG_RUNTIME_DIR="$work/runtime" WAYLAND_DISPLAY=tarnelo-bench
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  weston --backend=x11-backend.so --use-pixman --width=2400 --height=1500 --socket="$WAYLAND_DISPLAY" --idle-time=0 \
    >"$work/weston.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && break; sleep 0.1; done
  [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] || { echo "Weston did not start"; cat "$work/weston.log"; exit 1; }
  sleep 1  # its shell's first drawing
fi

hz=$(getconf CLK_TCK)
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ { n += $2 } END { print n }'; }
now() { date +%s.%N; }
# Ticks over the time between t0 and t1, in % of one core.
percent() { awk -v c="$1" -v hz="$hz" -v t0="$2" -v t1="$3" 'BEGIN { printf "%.1f", 100 * c / hz / (t1 - t0) }'; }
# Copies the viewer's stats file as <file>.<n>, with its context switches beside it (<file>.switches.<n>).
keep_stats() { cp "$1" "$1.$3"; switches "$2" >"$1.switches.$3"; }

# Waits out the warm-up, then measures the process's CPU over the window; prints % of one core.
# With a stats file, copies it at both ends of the window as <file>.0 and <file>.1, and writes the process's
# context switches beside them (<file>.switches.0 and .1).
measure() {
  local pid=$1 stats=${2:-} t0 c0 t1 c1
  sleep "$warmup"
  kill -0 "$pid" 2>/dev/null || { echo "process $pid ended early" >&2; return 1; }
  [ -z "$stats" ] || keep_stats "$stats" "$pid" 0
  t0=$(now); c0=$(ticks "$pid")
  sleep "$seconds"
  t1=$(now); c1=$(ticks "$pid")
  [ -z "$stats" ] || keep_stats "$stats" "$pid" 1
  percent "$((c1 - c0))" "$t0" "$t1"
}

stop() {
  local pid=$1
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# Starts the viewer on the virtual camera and turns Preview on; sets viewer_pid and viewer_window.
start_viewer() {
  local format=$1 stats="$work/stats"
  viewer_window=""
  rm -f "$stats"*
  mkdir -p "$work/Pictures"
  if [ "$display_kind" = wayland ]; then
    (
      unset DISPLAY
      TARNELO_VIRTUAL_CAMERA=1 TARNELO_VIRTUAL_CAMERA_FORMAT="$format" TARNELO_PREVIEW_STATS="$stats" \
        QT_QPA_PLATFORM=wayland XDG_PICTURES_DIR="$work/Pictures" exec "$build/tarnelo"
    ) >"$work/tarnelo.log" 2>&1 &
    viewer_pid=$!
    # The window is Weston's, out of the X server's sight: Preview is asked for until the figures come.
    xdotool mousemove 2390 1490
    for _ in $(seq 30); do
      sleep 1
      xdotool key --delay 150 alt+c p
      for _ in $(seq 20); do [ -e "$stats" ] && return 0; sleep 0.1; done
    done
    echo "the viewer under Weston showed no preview" >&2; cat "$work/tarnelo.log" >&2; stop "$viewer_pid"; return 1
  fi
  TARNELO_VIRTUAL_CAMERA=1 TARNELO_VIRTUAL_CAMERA_FORMAT="$format" TARNELO_PREVIEW_STATS="$stats" \
    XDG_PICTURES_DIR="$work/Pictures" "$build/tarnelo" >"$work/tarnelo.log" 2>&1 &
  viewer_pid=$!
  for _ in $(seq 300); do
    viewer_window=$(xdotool search --onlyvisible --name '^Tarnelo$' 2>/dev/null | head -n 1) &&
      [ -n "$viewer_window" ] && break
    sleep 0.1
  done
  [ -n "$viewer_window" ] || { echo "no viewer window" >&2; cat "$work/tarnelo.log" >&2; stop "$viewer_pid"; return 1; }
  xdotool key --window "$viewer_window" --delay 150 alt+c p  # Preview
  for _ in $(seq 100); do [ -e "$stats" ] && break; sleep 0.1; done
}

stop_viewer() {
  [ -n "$viewer_window" ] || { stop "$viewer_pid"; return; }  # under Weston: SIGTERM ends it as Exit does
  xdotool key --window "$viewer_window" --delay 150 alt+s x 2>/dev/null || true  # Exit
  for _ in $(seq 50); do kill -0 "$viewer_pid" 2>/dev/null || break; sleep 0.1; done
  stop "$viewer_pid"
}

ours() {
  local cpu
  start_viewer "$1"
  cpu=$(measure "$viewer_pid" "$work/stats")
  stop_viewer
  echo "$cpu"
}

# The four of a case at once, measured over one window; prints "ours our-src gst gst-src" in % of one core.
together() {
  local format=$1 pipeline=$2 source=$3 stats="$work/stats" p t0 t1 cpu=""
  local -a others c0 c1
  start_viewer "$format"
  TARNELO_VIRTUAL_CAMERA_FORMAT="$format" "$build/bench/virtual_camera_alone" >"$work/source.log" 2>&1 &
  others+=($!)
  # shellcheck disable=SC2086
  gst-launch-1.0 -q $pipeline >"$work/gst.log" 2>&1 &
  others+=($!)
  # shellcheck disable=SC2086
  gst-launch-1.0 -q $source >"$work/gst-src.log" 2>&1 &
  others+=($!)
  sleep "$warmup"
  for p in "$viewer_pid" "${others[@]}"; do
    kill -0 "$p" 2>/dev/null || { echo "process $p ended early" >&2; return 1; }
  done
  keep_stats "$stats" "$viewer_pid" 0
  t0=$(now)
  for p in "$viewer_pid" "${others[@]}"; do c0+=("$(ticks "$p")"); done
  sleep "$seconds"
  t1=$(now)
  for p in "$viewer_pid" "${others[@]}"; do c1+=("$(ticks "$p")"); done
  keep_stats "$stats" "$viewer_pid" 1
  for p in "${others[@]}"; do stop "$p"; done
  stop_viewer
  for i in 0 1 2 3; do cpu+="$(percent "$((c1[i] - c0[i]))" "$t0" "$t1") "; done
  echo "$cpu"
}

our_source() {
  local pid cpu
  TARNELO_VIRTUAL_CAMERA_FORMAT="$1" "$build/bench/virtual_camera_alone" >"$work/source.log" 2>&1 &
  pid=$!
  cpu=$(measure "$pid")
  stop "$pid"
  echo "$cpu"
}

gst() {
  local pid cpu
  # shellcheck disable=SC2086
  gst-launch-1.0 -q $1 >"$work/gst.log" 2>&1 &
  pid=$!
  cpu=$(measure "$pid")
  stop "$pid"
  echo "$cpu"
}

# Frames drawn against frames sent, the latency percentiles and the context switches per frame drawn, between
# the two readings of the stats.
preview_figures() {
  python3 "$root/bench/preview_stats.py" window "$work/stats.0" "$work/stats.1" "$work/stats.switches.0" \
    "$work/stats.switches.1"
}

printf '%-14s %7s %7s %7s %7s %7s %16s %8s %8s %8s\n' case ours "our src" gst "gst src" ratio "drawn/sent" "lat p50" "lat p99" "switches"
printf '%-14s %7s %7s %7s %7s %7s %16s %8s %8s %8s\n' "" "%core" "%core" "%core" "%core" "" "" ms ms "/frame"
# The viewer recording through its MPEG-2 encoder with Preview on; prints its CPU and "frames/expected" of
# the file.
ours_recording() {
  local stats="$work/stats" window="" pid cpu file="$work/Pictures/UVC_Capture.mpg" frames duration
  rm -rf "$stats"* "$work/Pictures"
  mkdir -p "$work/Pictures"
  TARNELO_VIRTUAL_CAMERA=1 TARNELO_VIRTUAL_CAMERA_FORMAT=YUY2:1920x1080 TARNELO_PREVIEW_STATS="$stats" \
    XDG_PICTURES_DIR="$work/Pictures" "$build/tarnelo" >"$work/tarnelo.log" 2>&1 &
  pid=$!
  for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --name '^Tarnelo$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "no viewer window" >&2; stop "$pid"; return 1; }
  xdotool key --window "$window" --delay 150 alt+c p  # Preview
  xdotool key --window "$window" --delay 150 alt+c c  # Capture Video
  cpu=$(seconds="$record_seconds" measure "$pid")
  xdotool key --window "$window" --delay 150 alt+c c  # stop recording
  local before=-1 size
  for _ in $(seq 60); do
    size=$(stat -c %s "$file" 2>/dev/null || echo 0)
    [ "$size" -gt 0 ] && [ "$size" = "$before" ] && break
    before=$size
    sleep 0.5
  done
  xdotool key --window "$window" --delay 150 alt+s x 2>/dev/null || true
  stop "$pid"
  frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$file")
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file")
  echo "$cpu ${frames%%,*}/$(awk -v d="$duration" 'BEGIN { printf "%d", d * 30 + 0.5 }')"
}

ffmpeg_encode() {
  local pid cpu
  ffmpeg -nostdin -loglevel error -re -f lavfi -i testsrc2=size=1920x1080:rate=30 -vf format=yuyv422 \
    -pix_fmt yuv420p -c:v mpeg2video -q:v 4 -threads 1 -f vob -y "$work/ffmpeg.mpg" >"$work/ffmpeg.log" 2>&1 &
  pid=$!
  cpu=$(seconds="$record_seconds" measure "$pid")
  stop "$pid"
  echo "$cpu"
}

record_seconds="${BENCH_RECORD_SECONDS:-60}"
for run in $(seq "$runs"); do
  for c in $cases; do
    pixels=${c%%:*} size=${c#*:}
    width=${size%x*} height=${size#*x}
    sink="videoconvert ! ximagesink"
    [ "$display_kind" = x11 ] || sink="videoconvert ! video/x-raw,format=BGRx ! waylandsink"
    if [ "$pixels" = MJPG ]; then
      src="videotestsrc is-live=true ! video/x-raw,format=Y42B,width=$width,height=$height,framerate=30/1 ! jpegenc quality=90"
      show="jpegdec ! $sink"
    else
      src="videotestsrc is-live=true ! video/x-raw,format=$pixels,width=$width,height=$height,framerate=30/1"
      show="$sink"
    fi
    if [ "${BENCH_TOGETHER:-0}" = 1 ]; then
      read -r a b g s <<<"$(together "$c" "$src ! $show" "$src ! fakesink")"
      figures=$(preview_figures)
    else
      a=$(ours "$c")
      figures=$(preview_figures)
      b=$(our_source "$c")
      g=$(gst "$src ! $show")
      s=$(gst "$src ! fakesink")
    fi
    ratio=$(awk -v a="$a" -v b="$b" -v g="$g" -v s="$s" 'BEGIN { d = g - s; if (d > 0) printf "%.2f", (a - b) / d; else print "n/a" }')
    read -r counts share p50 p99 per_frame <<<"$figures"
    printf '%-14s %7s %7s %7s %7s %7s %16s %8s %8s %8s\n' "$c" "$a" "$b" "$g" "$s" "$ratio" "$counts $share" "$p50" "$p99" "$per_frame"
  done
done
if [ "${BENCH_RECORD:-0}" = 1 ]; then
  read -r rec_cpu rec_frames <<<"$(ours_recording)"
  ff=$(ffmpeg_encode)
  g=$(gst "videotestsrc is-live=true ! video/x-raw,format=YUY2,width=1920,height=1080,framerate=30/1 ! videoconvert ! ximagesink")
  budget=$(awk -v f="$ff" -v g="$g" 'BEGIN { printf "%.1f", f + g }')
  echo
  echo "recording MPEG-2 1920x1080 YUY2 30 fps with Preview on, over ${record_seconds} s (% of one core):"
  echo "  ours $rec_cpu (frames in file/expected $rec_frames); ffmpeg live encode $ff + GStreamer preview $g = $budget"
fi
