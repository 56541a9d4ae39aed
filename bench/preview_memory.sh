#!/usr/bin/env bash
# The viewer's memory while it previews an emulated camera's largest MJPEG mode, under its own Xvfb.
#
# The description (default: the UVC camera in shared/uvc-devices that offers 3840x3104 MJPEG) is served by
# the V4L2 emulator with its largest MJPEG mode put first, so the viewer opens on it; Preview is turned on by
# the keyboard and, over BENCH_SECONDS (default 25), the viewer's resident memory is read from /proc once a
# second. It prints the resident size before Preview, the peak (VmHWM) and the last reading, and the frames
# drawn against those the camera sent, their latency and how evenly the rest were left out
# (TARNELO_PREVIEW_STATS), over the whole run and after a warm-up of BENCH_WARMUP seconds (default 5), and,
# beside it, GStreamer's peak for the same picture (when gst-launch-1.0 is there). The emulator runs inside the
# viewer's process, so its own buffers (the camera's V4L2 buffers and its encoded test pictures) are in the
# figures. A real camera encodes in the camera; the emulator encodes on the viewer's cores, which at 12
# megapixels takes longer than a frame period on two of them. So the emulated camera paints its first
# BENCH_REPEAT frames (default 8, about 2.6 MB at 3840x3104) and then shows them again in turn
# (V4L2_EMULATOR_REPEAT); BENCH_REPEAT=0 paints every frame.
# With BENCH_HEAPTRACK=1 the run is made under heaptrack instead and its summary (peak heap by call site) is
# printed after the figures.
#
# Usage: bench/preview_memory.sh [build dir] [description]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
source_description="${2:-$root/../shared/uvc-devices/uvc-auto-exposure-focus.txt}"
seconds="${BENCH_SECONDS:-25}"
warmup="${BENCH_WARMUP:-5}"
repeat="${BENCH_REPEAT:-8}"
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/install-deps.sh installs it"; exit 1; }
done
[ -x "$build/tarnelo" ] || { echo "$build/tarnelo is missing: cmake --build $build"; exit 1; }
[ -r "$source_description" ] || { echo "cannot read $source_description"; exit 1; }

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The largest MJPEG mode first, the rest as they stand.
largest=$(awk '/^formats:/ { on = 1; next } on && $1 == "MJPG" && $2 ~ /^[0-9]+x[0-9]+$/ {
                 split($2, s, "x"); if (s[1] * s[2] > best) { best = s[1] * s[2]; line = $0 } }
               END { print line }' "$source_description")
[ -n "$largest" ] || { echo "no MJPEG mode in $source_description"; exit 1; }
awk -v first="$largest" '{ print } /^formats:/ { print first }' "$source_description" |
  awk -v first="$largest" 'BEGIN { seen = 0 } $0 == first { if (seen++) next } { print }' >"$work/camera.txt"
size=$(echo "$largest" | awk '{ print $2 }')

display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 4096x3400x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$display"
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
xdotool getdisplaygeometry >/dev/null || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }

runner=()
if [ "${BENCH_HEAPTRACK:-0}" = 1 ]; then
  command -v heaptrack >/dev/null || { echo "heaptrack is missing"; exit 1; }
  runner=(heaptrack -o "$work/heaptrack")
fi
mkdir -p "$work/Pictures"
unset TARNELO_VIRTUAL_CAMERA
TARNELO_BUILD_DIR="$build" TARNELO_PREVIEW_STATS="$work/stats" XDG_PICTURES_DIR="$work/Pictures" \
  V4L2_EMULATOR_CONTROL="$work/control" V4L2_EMULATOR_LOG="$work/emulator.log" V4L2_EMULATOR_REPEAT="$repeat" \
  "$root/scripts/emulate-camera.sh" "$work/camera.txt" -- "${runner[@]}" "$build/tarnelo" >"$work/viewer.log" 2>&1 &
launcher=$!
pids+=("$launcher")

window=""
for _ in $(seq 600); do
  window=$(xdotool search --onlyvisible --name '^Tarnelo$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "no viewer window"; cat "$work/viewer.log"; exit 1; }
viewer=$(xdotool getwindowpid "$window")
kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }
mb() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
idle=$(kb "$viewer" VmRSS)
xdotool key --window "$window" --delay 150 alt+c p  # Preview
readings=""
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ { n += $2 } END { print n }'; }
for second in $(seq "$seconds"); do
  sleep 1
  kill -0 "$viewer" 2>/dev/null || { echo "the viewer ended early"; cat "$work/viewer.log"; exit 1; }
  readings+="$(mb "$(kb "$viewer" VmRSS)") "
  # The steady state: from the end of the warm-up to the end.
  if [ "$second" = "$warmup" ] && [ -r "$work/stats" ]; then
    cp "$work/stats" "$work/stats.0"
    switches "$viewer" >"$work/switches.0"
  fi
done
[ -r "$work/stats" ] && cp "$work/stats" "$work/stats.1" && switches "$viewer" >"$work/switches.1"
peak=$(kb "$viewer" VmHWM)
# The mappings holding most of it: size in MB resident, name (anonymous ones are heap and thread arenas; /dev/
# and SYSV ones are camera buffers and X shared-memory images).
awk '/^[0-9a-f]+-[0-9a-f]+ / { name = ($6 == "" ? "[anon]" : $6) } $1 == "Rss:" && $2 > 4096 { printf "%6.1f %s\n", $2 / 1024, name }' \
  "/proc/$viewer/smaps" | sort -rn | head -20 >"$work/mappings"
last=$(kb "$viewer" VmRSS)
# Frames drawn against frames sent; the latency from the camera's capture time to the end of the paint
# (median, 99th percentile); and how evenly frames were left out: how often consecutive drawn frames were 1,
# 2, 3... camera frames apart.
stats=""
steady=""
[ -r "$work/stats" ] && stats=$(/usr/bin/python3 "$root/bench/preview_stats.py" whole "$work/stats")
[ -r "$work/stats.0" ] && steady=$(/usr/bin/python3 "$root/bench/preview_stats.py" window "$work/stats.0" "$work/stats.1" \
  "$work/switches.0" "$work/switches.1")
xdotool key --window "$window" --delay 150 alt+s x 2>/dev/null || true  # Exit
for _ in $(seq 100); do kill -0 "$launcher" 2>/dev/null || break; sleep 0.1; done
kill "$launcher" 2>/dev/null || true
wait "$launcher" 2>/dev/null || true

# GStreamer's preview of the same picture, its source (like our emulator) in the same process: a live test
# picture encoded as 4:2:2 JPEG, decoded and shown; peak resident size over the same time.
gst_peak=""
if command -v gst-launch-1.0 >/dev/null; then
  width=${size%x*} height=${size#*x}
  gst-launch-1.0 -q videotestsrc is-live=true ! "video/x-raw,format=Y42B,width=$width,height=$height,framerate=30/1" ! \
    jpegenc quality=90 ! jpegdec ! videoconvert ! ximagesink >"$work/gst.log" 2>&1 &
  gst=$!
  pids+=("$gst")
  sleep "$seconds"
  kill -0 "$gst" 2>/dev/null && gst_peak=$(kb "$gst" VmHWM)
  kill "$gst" 2>/dev/null || true
  wait "$gst" 2>/dev/null || true
fi

echo "MJPG $size, ${seconds} s of Preview (MB resident); the camera repeats its first $repeat frames (0: none)"
echo "  before Preview $(mb "$idle"), peak $(mb "$peak"), last $(mb "$last"); frames drawn/sent ${stats:-n/a}"
echo "  after the first ${warmup} s: drawn/sent share p50 p99 (ms) switches/frame: ${steady:-n/a}"
echo "  each second: $readings"
if [ -n "$gst_peak" ]; then
  echo "  GStreamer (videotestsrc ! jpegenc ! jpegdec ! videoconvert ! ximagesink): peak $(mb "$gst_peak");" \
    "ours/GStreamer $(awk -v a="$peak" -v b="$gst_peak" 'BEGIN { printf "%.2f", a / b }')"
fi
echo "  mappings over 4 MB resident at the end (MB, name):"
sed 's/^/  /' "$work/mappings"
if [ "${BENCH_HEAPTRACK:-0}" = 1 ]; then
  heaptrack_print -f "$work"/heaptrack*.zst --print-peaks 1 --print-allocators 0 --print-leaks 0 \
    --print-temporary 0 --peak-limit 12 2>/dev/null | sed -n '/PEAK MEMORY CONSUMERS/,$p' | head -120
fi
