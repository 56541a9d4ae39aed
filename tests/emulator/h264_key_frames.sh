#!/usr/bin/env bash
# The emulated H.264 camera as another program reads it: ffmpeg takes its stream through V4L2 at 15 fps and
# ffprobe finds a key frame first and then one at least every 15 frames (once a second).
# Usage: h264_key_frames.sh <build dir> <description with H264 640x480 at 15 fps>
set -euo pipefail
for tool in ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
TARNELO_BUILD_DIR="$1" V4L2_EMULATOR_CONTROL="$work/control" "$root/scripts/emulate-camera.sh" "$2" -- \
  ffmpeg -loglevel error -f v4l2 -input_format h264 -framerate 15 -video_size 640x480 -i /dev/video0 \
  -frames:v 50 -c copy "$work/camera.mkv"
flags=$(ffprobe -v error -select_streams v -show_entries packet=flags -of csv=p=0 "$work/camera.mkv" | cut -c1 | tr -d '\n')
echo "key frames (K) among the packets: $flags"
[ "${#flags}" -ge 45 ] || { echo "FAILED: only ${#flags} frames"; exit 1; }
case "$flags" in K*) ;; *) echo "FAILED: the stream does not begin with a key frame"; exit 1 ;; esac
# No run of 15 frames without a key frame.
if echo "$flags" | grep -q '_\{15\}'; then echo "FAILED: more than a second without a key frame"; exit 1; fi
