# Waiting on conditions, for the end-to-end scripts (sourced). A viewer whose pid is in $viewer ends a wait
# early when it ends.

# Waits up to the given seconds for a command to succeed.
wait_for() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 10))); do
    "$@" >/dev/null 2>&1 && return 0
    [ -z "${viewer:-}" ] || kill -0 "$viewer" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# A file the viewer writes is complete: a snapshot at its known size, a recording once it stops growing.
has_size() { [ "$(stat -c %s "$1" 2>/dev/null)" = "$2" ]; }
settled() {
  local before
  before=$(stat -c %s "$1" 2>/dev/null) && [ "$before" -gt 0 ] && sleep 0.5 && has_size "$1" "$before"
}
grows_past() { [ "$(stat -c %s "$1" 2>/dev/null || echo 0)" -gt "$2" ]; }

# Starts a viewer: the command given runs in the background, its output in the log given and its pid in
# $viewer, and is waited for up to the given seconds until the check given succeeds. The X server refuses
# clients while it resets after its last one left, which on a loaded machine can take a while; that is not
# what the scripts test, so such a start is tried again after a pause.
# Usage: start_in_x SECONDS LOG CHECK command [arguments]
start_in_x() {
  local seconds=$1 log=$2 check=$3
  shift 3
  for _ in 1 2 3 4 5; do
    "$@" > "$log" 2>&1 &
    viewer=$!
    wait_for "$seconds" "$check" && return 0
    grep -q "could not connect to display" "$log" || return 1
    wait "$viewer" 2>/dev/null || true
    sleep 1
  done
  return 1
}
