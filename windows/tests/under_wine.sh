#!/usr/bin/env bash
# Runs a Windows test program under Wine in its own X server and ends with its exit code.
# Usage: under_wine.sh <build dir> <program> [arguments]
set -euo pipefail
for tool in Xvfb wine wineserver; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
. "$(dirname "$0")/../../tests/e2e/own_x_server.sh" 1024x768 "$0" "$@"
build_dir="$(cd "$1" && pwd)"
shift
. "$(dirname "$0")/../wine_env.sh"
tarnelo_wine_env "$build_dir"
status=0
timeout 240 wine "$@" || status=$?
if [ "$status" = 124 ]; then
  echo "FAILED: $* did not end"
  wineserver -k  # the prefix's processes were all started here
fi
wineserver -w
exit "$status"
