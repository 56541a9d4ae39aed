#!/usr/bin/env bash
# The Windows installer under Wine, in a fresh prefix of its own, as a person with no camera meets it: the
# silent install puts tarnelo.exe (and no camera filter) under Program Files with its uninstaller, a Start-menu
# shortcut and an entry in Add/Remove Programs; the shortcut's target (read from the link file) is the
# installed program, which shows "Cannot Connect to camera." and ends with code 0 when the box is answered; the entry's
# quiet uninstall command then leaves no file (but NSIS's own copy of the uninstaller, set to go at the next
# restart) and no registry key of ours.
# Usage: installer_under_wine.sh <build dir> <installer>
set -euo pipefail
build_dir="$(cd "$1" && pwd)"
setup="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
root="$(cd "$(dirname "$0")/../.." && pwd)"
for tool in Xvfb xdotool wine wineserver /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
. "$root/tests/e2e/own_x_server.sh" 1024x768 "$0" "$@"

work="$(mktemp -d)"
viewer=""
fail() {
  echo "FAILED: $*"
  echo "--- X server:"; cat "$TARNELO_E2E_X_LOG" 2>/dev/null || true
  cat "$work"/*.log 2>/dev/null || true
  exit 1
}
# Everything in this prefix was started here.
trap '[ -z "$viewer" ] || kill "$viewer" 2>/dev/null || true; WINEPREFIX="$work/wineprefix" wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
[ -f "$setup" ] || fail "no installer at $setup"

. "$root/windows/wine_env.sh"
tarnelo_wine_env "$work"
# Wine's menu builder would mirror the Start menu into the desktop's menus outside the prefix.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"
wineserver -w
drive_c="$WINEPREFIX/drive_c"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarnelo'
# What the prefix holds before: every path under drive_c, and the registry's mentions of us.
ours() { cat "$WINEPREFIX"/*.reg | grep -i 'tarnelo' | grep -v '^#' | sort || true; }
find "$drive_c" | sort > "$work/files-before"
ours > "$work/registry-before"

echo "== install"
status=0
wine "$setup" /S > "$work/install.log" 2>&1 || status=$?
wineserver -w
[ "$status" = 0 ] || fail "the installer ended with code $status"
program_dir="$drive_c/Program Files/Tarnelo"
installed=$(cd "$program_dir" 2>/dev/null && ls | sort | tr '\n' ' ')
[ "$installed" = "tarnelo.exe uninstall.exe " ] || fail "Program Files\\Tarnelo holds: $installed"
cmp -s "$program_dir/tarnelo.exe" "$build_dir/installer/tarnelo.exe" || fail "the installed tarnelo.exe is not the build's"
shortcut="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tarnelo.lnk"
[ -f "$shortcut" ] || fail "no Start-menu shortcut: $(find "$drive_c/ProgramData" -name '*.lnk')"
wine reg query "$uninstall_key" > "$work/entry.crlf" 2>/dev/null || fail "no Add/Remove Programs entry"
tr -d '\r' < "$work/entry.crlf" > "$work/entry.txt"
value() { sed -n "s/^ *$1 *REG_[A-Z_]* *//p" "$work/entry.txt"; }
[ "$(value DisplayName)" = Tarnelo ] || fail "the entry's DisplayName: $(value DisplayName)"
quiet_uninstall=$(value QuietUninstallString)
[ "$quiet_uninstall" = '"C:\Program Files\Tarnelo\uninstall.exe" /S' ] || fail "the quiet uninstall command: $quiet_uninstall"

echo "== the shortcut, with no camera"
# Its target as the link file states it (Wine's "start /wait" does not wait for a link's program).
{ read -r target; read -r arguments; } < <(/usr/bin/python3 "$root/windows/tests/shortcut_target.py" "$shortcut") ||
  fail "the shortcut could not be read"
[ "$target" = 'C:\Program Files\Tarnelo\tarnelo.exe' ] || fail "the shortcut points at $target"
[ -z "$arguments" ] || fail "the shortcut passes $arguments"
wine "$target" > "$work/viewer.log" 2>&1 &
viewer=$!
caption="Connect to Camera Failed!"
box=""
find_box() { box=$(xdotool search --onlyvisible --name "^${caption}\$" | head -n 1) && [ -n "$box" ]; }
for _ in $(seq 1800); do
  find_box && break
  kill -0 "$viewer" 2>/dev/null || fail "the shortcut's program ended without the message"
  sleep 0.1
done
[ -n "$box" ] || fail "no window titled \"$caption\""
# The box belongs to the program the shortcut names, as Wine's process list shows it.
pid=$(xdotool getwindowpid "$box")
tr '\0' ' ' < "/proc/$pid/cmdline" | grep -qiF 'C:\Program Files\Tarnelo\tarnelo.exe' ||
  fail "the box belongs to $(tr '\0' ' ' < "/proc/$pid/cmdline")"
wine "$build_dir/windows/read_message_box.exe" "$caption" TARNELO > "$work/box.crlf" 2>/dev/null ||
  fail "the box could not be read"
tr -d '\r' < "$work/box.crlf" > "$work/box.txt"
grep -qxF 'text=Cannot Connect to camera.\nPress OK to exit program.' "$work/box.txt" ||
  fail "the box's text: $(cat "$work/box.txt")"
xdotool windowfocus --sync "$box"
xdotool key Return
status=0
wait "$viewer" || status=$?
viewer=""
[ "$status" = 0 ] || fail "the shortcut's program ended with code $status"
wineserver -w

echo "== uninstall"
# The command Add/Remove Programs runs for a quiet removal (checked above, word for word); the uninstaller
# finishes from a copy of itself.
status=0
wine 'C:\Program Files\Tarnelo\uninstall.exe' /S > "$work/uninstall.log" 2>&1 || status=$?
wineserver -w
[ "$status" = 0 ] || fail "the uninstaller ended with code $status"
! wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "the Add/Remove Programs entry is still there"
# An NSIS uninstaller runs from a copy of itself in the temporary folder, which it cannot delete while it
# runs: it leaves that copy (~nsuN.tmp\Un.exe) to be deleted at the next restart, as on Windows. That, and
# nothing else, may be there.
added() { find "$drive_c" | sort | comm -13 "$work/files-before" -; }
temp_copy='/users/[^/]*/Temp/~nsu[^/]*\.tmp(/Un[^/]*\.exe)?$'
left=$(added | grep -Ev "$temp_copy" || true)
[ -z "$left" ] || fail "left behind: $left"
for path in $(added); do
  name=$(winepath -w "$path" | sed 's/\\/\\\\/g')
  grep -F 'PendingFileRenameOperations' "$WINEPREFIX/system.reg" | grep -qF "$name" ||
    fail "$path is left and not set to go at the next restart"
  echo "the uninstaller's own copy, deleted at the next restart: $(winepath -w "$path")"
done
ours > "$work/registry-after"
left=$(comm -13 "$work/registry-before" "$work/registry-after")
[ -z "$left" ] || fail "left in the registry: $left"
echo "passed: installed, the shortcut showed \"$caption\" and ended with 0, uninstalled leaving nothing of ours"
