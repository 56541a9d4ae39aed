#!/usr/bin/env bash
# Runs a Windows test program under Wine in its own X server and ends with its exit code.
# Usage: under_wine.sh <build dir> <program> [arguments]
set -euo pipefail
for tool in xvfb-run wine wineserver; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
if [ -z "${TARNELO_WINE_IN_XVFB:-}" ]; then
  TARNELO_WINE_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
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
