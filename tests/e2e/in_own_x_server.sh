#!/usr/bin/env bash
# Runs a test program in an X server of its own, on Qt's X11 platform.
# Usage: in_own_x_server.sh program [arguments]
set -uo pipefail
. "$(dirname "$0")/own_x_server.sh" 640x480 "$0" "$@"
QT_QPA_PLATFORM=xcb exec "$@"
