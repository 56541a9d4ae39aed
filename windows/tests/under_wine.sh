#!/usr/bin/env bash
# Runs a Windows test program under Wine in its own X server, with our camera filter registered when
# --camera is given and unregistered (as on a machine with no camera) otherwise, and ends with its exit code.
# Usage: under_wine.sh <build dir> [--camera] <program> [arguments]
set -euo pipefail
for tool in Xvfb wine wineserver; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
. "$(dirname "$0")/../../tests/e2e/own_x_server.sh" 1024x768 "$0" "$@"
build_dir="$(cd "$1" && pwd)"
shift
camera=/u
if [ "${1:-}" = --camera ]; then
  camera=""
  shift
fi
. "$(dirname "$0")/../wine_env.sh"
tarnelo_wine_env "$build_dir"
if [ -f "$build_dir/tarnelo_camera.dll" ]; then
  wine regsvr32 /s $camera "$(winepath -w "$build_dir/tarnelo_camera.dll")"
fi
status=0
timeout 240 wine "$@" || status=$?
if [ "$status" = 124 ]; then
  echo "FAILED: $* did not end"
  wineserver -k  # the prefix's processes were all started here
fi
wineserver -w
exit "$status"
