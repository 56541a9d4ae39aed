#!/usr/bin/env bash
# Starts the Windows program under Wine on the display in DISPLAY and ends with its exit code.
# --no-camera: as on a machine with no camera (Wine's own V4L2 cameras aside). Run scripts/build-windows.sh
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
if [ "$camera" = 1 ]; then
  # Not built yet: the program sees only the cameras Wine itself finds (V4L2 devices).
  echo "note: no camera filter in $build_dir; the program sees only the cameras Wine finds" >&2
fi
status=0
wine "$build_dir/tarnelo.exe" || status=$?
# The prefix's own processes end with the program's.
wineserver -w
exit "$status"
