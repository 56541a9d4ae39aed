# Runs the end-to-end script that sources it again inside an X server of its own, then ends with its status.
# Xvfb picks a free display itself and names it once it accepts clients, so scripts started at the same
# moment never share one; what it says goes to $TARNELO_E2E_X_LOG, for the script to show when it fails.
# Usage, first thing in a script: . own_x_server.sh WIDTHxHEIGHT "$0" "$@"
if [ -z "${TARNELO_E2E_X_LOG:-}" ]; then
  x_files=$(mktemp -d)
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3> "$x_files/display" 2> "$x_files/x.log" &
  x_server=$!
  for _ in $(seq 600); do
    [ -s "$x_files/display" ] && break
    kill -0 "$x_server" 2>/dev/null || break
    sleep 0.05
  done
  x_status=1
  if [ -s "$x_files/display" ]; then
    shift
    x_status=0
    DISPLAY=":$(tr -d '[:space:]' < "$x_files/display")" TARNELO_E2E_X_LOG="$x_files/x.log" "$@" || x_status=$?
  else
    echo "FAILED: no X server: $(cat "$x_files/x.log")"
  fi
  kill "$x_server" 2>/dev/null || true
  wait "$x_server" 2>/dev/null || true
  rm -rf "$x_files"
  exit "$x_status"
fi
