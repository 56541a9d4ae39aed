#!/usr/bin/env bash
# Runs a program on emulated V4L2 cameras made from description files (the layout of the UVC device
# descriptions): the first is served as /dev/video0 (its metadata node as /dev/video1, its media controller
# node as /dev/media0), a second one after it.
#
#   scripts/emulate-camera.sh DESCRIPTION [--name NAME] [DESCRIPTION2 [--name NAME2]] -- COMMAND...
#
# Each camera's card name is NAME (default "KRV-M482CAM"). While COMMAND runs, fault commands appended to
# the command file act on the cameras (see docs/emulator.md):
#   V4L2_EMULATOR_CONTROL  the command file (default: a new file, its path printed on standard error)
#   V4L2_EMULATOR_LOG      where the emulator records opens, formats, control changes, streaming and faults
#   TARNELO_BUILD_DIR      the build tree holding the emulator (default: build; built there when missing)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
usage() { echo "usage: $0 DESCRIPTION [--name NAME] [DESCRIPTION2 [--name NAME2]] -- COMMAND..." >&2; exit 2; }

descriptions=()
names=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  case "$1" in
    --name)
      [ $# -ge 2 ] && [ ${#descriptions[@]} -gt 0 ] || usage
      names[$((${#descriptions[@]} - 1))]="$2"
      shift 2 ;;
    *)
      [ -r "$1" ] || { echo "$0: cannot read description $1" >&2; exit 2; }
      descriptions+=("$(cd "$(dirname "$1")" && pwd)/$(basename "$1")")
      names+=("KRV-M482CAM")
      shift ;;
  esac
done
[ $# -ge 2 ] && [ ${#descriptions[@]} -gt 0 ] || usage
shift

build_dir="${TARNELO_BUILD_DIR:-$root/build}"
mkdir -p "$build_dir"
build_dir="$(cd "$build_dir" && pwd)"
library="$build_dir/tools/v4l2-emulator/libv4l2-emulator.so"
if [ ! -e "$library" ]; then
  cmake -S "$root" -B "$build_dir" -G Ninja >&2
  cmake --build "$build_dir" --target v4l2_emulator >&2
fi

for i in "${!descriptions[@]}"; do
  export "V4L2_EMULATOR_DEVICE_$i=${descriptions[$i]}"
  export "V4L2_EMULATOR_NAME_$i=${names[$i]}"
done
if [ -z "${V4L2_EMULATOR_CONTROL:-}" ]; then
  V4L2_EMULATOR_CONTROL="$(mktemp "${TMPDIR:-/tmp}/v4l2-emulator.XXXXXX")"
  echo "v4l2-emulator: fault commands to $V4L2_EMULATOR_CONTROL" >&2
fi
[ -e "$V4L2_EMULATOR_CONTROL" ] || : > "$V4L2_EMULATOR_CONTROL"
export V4L2_EMULATOR_CONTROL

# A sanitizer's runtime must come first in the process, ahead of the emulator (built with it or not).
preload="$library"
for runtime in $( (ldd "$library"; ldd "$(command -v "$1" || echo "$1")") 2>/dev/null |
                  awk '/lib(a|t)san\.so/ { print $3 }' | sort -u); do
  preload="$runtime:$preload"
done
export LD_PRELOAD="$preload${LD_PRELOAD:+:$LD_PRELOAD}"
exec "$@"
