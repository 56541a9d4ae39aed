#!/usr/bin/env bash
# Runs a test program in an X server of its own, on Qt's X11 platform. With --tcp the program reaches the
# server over TCP (with a cookie), as it would on another machine: the server then cannot map the program's
# memory, and TARNELO_X_SERVER_MAPS_FRAMES=0 tells the program's tests so.
# Usage: in_own_x_server.sh [--tcp] program [arguments]
set -uo pipefail
if [ "${1:-}" != --tcp ]; then
  . "$(dirname "$0")/own_x_server.sh" 640x480 "$0" "$@"
  QT_QPA_PLATFORM=xcb exec "$@"
fi
shift
work=$(mktemp -d)
export XAUTHORITY="$work/auth"
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
xauth -q add ":$display" . "$(mcookie)"
Xvfb ":$display" -screen 0 640x480x24 -listen tcp -auth "$XAUTHORITY" >"$work/x.log" 2>&1 &
server=$!
for _ in $(seq 100); do DISPLAY="127.0.0.1:$display" xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
DISPLAY="127.0.0.1:$display" TARNELO_X_SERVER_MAPS_FRAMES=0 QT_QPA_PLATFORM=xcb "$@"
status=$?
[ $status -eq 0 ] || cat "$work/x.log"
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -rf "$work"
exit $status
