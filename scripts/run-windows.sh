#!/usr/bin/env bash
# Starts the Windows program under Wine on the display in DISPLAY and ends with its exit code.
# The camera filter (tarnelo_camera.dll, "KRV-M482CAM") is registered in the prefix first; --no-camera
# unregisters it, as on a machine with no camera (Wine's own V4L2 cameras aside). Run scripts/build-windows.sh
# first.
# TARNELO_WINDOWS_BUILD_DIR picks another build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="$(cd "${TARNELO_WINDOWS_BUILD_DIR:-build-windows}" && pwd)"
camera=1
for arg in "$@"; do
  case "$arg" in
    --no-camera) camera=0 ;;
    *) echo "usage: $0 [--no-camera]" >&2; exit 2 ;;
  esac
done
[ -n "${DISPLAY:-}" ] || { echo "DISPLAY is not set" >&2; exit 2; }
[ -f "$build_dir/tarnelo.exe" ] || { echo "no $build_dir/tarnelo.exe: run scripts/build-windows.sh" >&2; exit 2; }
# shellcheck source=../windows/wine_env.sh
. windows/wine_env.sh
tarnelo_wine_env "$build_dir"
[ -f "$build_dir/tarnelo_camera.dll" ] || { echo "no $build_dir/tarnelo_camera.dll: run scripts/build-windows.sh" >&2; exit 2; }
# The filter's own registration, as its installer would run it.
if [ "$camera" = 1 ]; then
  wine regsvr32 /s "$(winepath -w "$build_dir/tarnelo_camera.dll")" ||
    { echo "the camera filter could not be registered" >&2; exit 2; }
else
  wine regsvr32 /s /u "$(winepath -w "$build_dir/tarnelo_camera.dll")" ||
    { echo "the camera filter could not be unregistered" >&2; exit 2; }
fi
status=0
wine "$build_dir/tarnelo.exe" || status=$?
# The prefix's own processes end with the program's.
wineserver -w
exit "$status"
