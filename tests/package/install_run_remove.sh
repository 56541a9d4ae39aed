#!/usr/bin/env bash
# The Debian package as a user meets it: scripts/package.sh makes it from the build tree; lintian,
# desktop-file-validate and appstreamcli find nothing wrong with it; apt-get installs it; the installed program,
# started as its desktop entry's Exec line says, finds an emulated camera, shows its picture at the
# description's first size and snaps a bitmap of it; Exit ends it with code 0; apt-get purge then leaves no file
# or folder of the package behind.
# Installing needs root: run as another user outside CI, it skips (exit 77); in CI anything missing fails.
# Usage: install_run_remove.sh <build dir> <camera description>
set -euo pipefail
build_dir="$(cd "$1" && pwd)"
description="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
root="$(cd "$(dirname "$0")/../.." && pwd)"

cannot_test() {
  if [ -n "${CI:-}" ]; then echo "FAILED: $*"; exit 1; fi
  echo "skipped: $*"
  exit 77
}
if [ "$(id -u)" -ne 0 ]; then
  cannot_test "installing a package needs root"
fi
for tool in apt-get dpkg dpkg-deb lintian desktop-file-validate appstreamcli man Xvfb xdotool import /usr/bin/python3; do
  command -v "$tool" >/dev/null || cannot_test "$tool is missing (scripts/install-deps.sh installs it)"
done
if dpkg-query -W -f='${Status}' tarnelo 2>/dev/null | grep -q "ok installed"; then
  echo "FAILED: tarnelo is installed on this machine already; remove it (apt-get purge tarnelo) to run this test"
  exit 1
fi
. "$root/tests/e2e/own_x_server.sh" 1600x1200 "$0" "$@"

work="$(mktemp -d)"
viewer=""
installed=0
cleanup() {
  [ -z "$viewer" ] || kill "$viewer" 2>/dev/null || true
  [ "$installed" = 0 ] || apt-get purge -y -q -o DPkg::Lock::Timeout=600 tarnelo >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
python=/usr/bin/python3
fail() {
  echo "FAILED: $*"
  echo "--- X server:"; cat "$TARNELO_E2E_X_LOG" 2>/dev/null || true
  echo "--- viewer:"; cat "$work/viewer.log" 2>/dev/null || true
  echo "--- emulator:"; cat "$work/emulator.log" 2>/dev/null || true
  exit 1
}
. "$root/tests/e2e/waiting.sh"

echo "== package"
TARNELO_BUILD_DIR="$build_dir" "$root/scripts/package.sh" "$work" > "$work/package.log" 2>&1 ||
  { cat "$work/package.log"; fail "scripts/package.sh did not make the package"; }
version=$(sed -n 's/^project(Tarnelo VERSION \([^ ]*\) .*/\1/p' "$root/CMakeLists.txt")
deb="$work/tarnelo_${version}_amd64.deb"
[ -f "$deb" ] || fail "no tarnelo_${version}_amd64.deb: $(ls "$work")"
lintian --fail-on error "$deb" || fail "lintian found errors"
dpkg-deb -x "$deb" "$work/contents"
for entry in "$work"/contents/usr/share/applications/*.desktop; do
  desktop-file-validate "$entry" || fail "desktop-file-validate: $(basename "$entry")"
done
for metainfo in "$work"/contents/usr/share/metainfo/*.xml; do
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli: $(basename "$metainfo")"
done

# What of the package's paths the machine has before it is installed: folders such as /usr/bin stay after.
dpkg-deb -c "$deb" | awk '{ print substr($6, 2) }' | sed 's#/$##' | grep -v '^$' | sort > "$work/paths"
while read -r path; do [ -e "$path" ] && echo "$path"; done < "$work/paths" > "$work/there-before" || true
grep -q '^/usr/bin/tarnelo$' "$work/paths" || fail "the package holds no /usr/bin/tarnelo"

echo "== install"
installed=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 "$deb" \
  > "$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install $(basename "$deb")"; }
dpkg -L tarnelo | grep -v '^/\.$' | sort > "$work/listed"
diff "$work/paths" "$work/listed" || fail "dpkg -L does not list what the package holds"
while read -r path; do [ -e "$path" ] || fail "$path is not there after install"; done < "$work/listed"
man -w tarnelo >/dev/null || fail "man finds no page for tarnelo"

echo "== run as the desktop entry says"
entry=$(grep '/usr/share/applications/.*\.desktop$' "$work/listed" | head -n 1)
[ -n "$entry" ] || fail "the package holds no desktop entry"
exec_line=$(sed -n 's/^Exec=//p' "$entry" | head -n 1)
# Field codes (%f, %U, ...) stand for files and URLs the desktop passes; the viewer is started with none.
read -ra launch <<< "$(echo "$exec_line" | sed 's/ *%[fFuUdDnNickvm]//g')"
echo "Exec=$exec_line"
mkdir -p "$work/Pictures"
: > "$work/control"
size=$(awk '/^formats:/ { on = 1; next } on && NF >= 2 { print $2; exit }' "$description")
width=${size%x*}
height=${size#*x}
# A desktop's own search path, not the build's.
(
  unset TARNELO_VIRTUAL_CAMERA
  export PATH=/usr/local/bin:/usr/bin:/bin
  cd "$work"
  XDG_PICTURES_DIR="$work/Pictures" V4L2_EMULATOR_CONTROL="$work/control" V4L2_EMULATOR_LOG="$work/emulator.log" \
    TARNELO_BUILD_DIR="$build_dir" exec "$root/scripts/emulate-camera.sh" "$description" -- "${launch[@]}"
) > "$work/viewer.log" 2>&1 &
viewer=$!
window=""
find_window() { window=$(xdotool search --onlyvisible --name '^Tarnelo$' | head -n 1) && [ -n "$window" ]; }
wait_for 60 find_window || fail "no window titled Tarnelo"
[ "$(readlink "/proc/$viewer/exe")" = /usr/bin/tarnelo ] ||
  fail "the window is not the installed program's: $(readlink "/proc/$viewer/exe")"
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" -eq "$width" ] && [ "$HEIGHT" -gt "$height" ] ||
  fail "window ${WIDTH}x${HEIGHT} does not hold the camera's ${width}x${height} picture below its menu"
xdotool windowfocus "$window" 2>/dev/null || true
key() { xdotool key --window "$window" --delay 150 "$@" || fail "keys $* did not reach the window"; }

key alt+c p  # Preview
logged() { grep -qF -- "$1" "$work/emulator.log"; }
wait_for 30 logged STREAMON || fail "Preview did not start the camera's stream"
shown=0
for _ in $(seq 10); do
  timeout 30 import -window "$window" "$work/preview.png" || fail "no screenshot of the window"
  if $python "$root/tests/e2e/check_test_pattern.py" "$work/preview.png" "$width" "$height"; then
    shown=1
    break
  fi
  sleep 0.5  # the first frames may still be on their way to the window
done
[ $shown -eq 1 ] || fail "the window does not show the camera's picture"

key alt+c s  # Snap
snap="$work/Pictures/TarneloSnap0.BMP"
wait_for 30 has_size "$snap" $((54 + ((width * 3 + 3) / 4 * 4) * height)) || fail "Snap wrote no ${width}x${height} bitmap"
$python -c '
import sys
from PIL import Image
image = Image.open(sys.argv[1])
sys.exit(0 if image.format == "BMP" and image.size == (int(sys.argv[2]), int(sys.argv[3])) else 1)' \
  "$snap" "$width" "$height" || fail "PIL does not read the snapshot as a ${width}x${height} bitmap"
$python "$root/tests/e2e/check_test_pattern.py" "$snap" "$width" "$height" || fail "the snapshot is not the camera's picture"

xdotool key --delay 120 alt+s x 2>/dev/null || true  # Exit; the window is gone before the last key is up
status=0
wait "$viewer" || status=$?
viewer=""
[ $status -eq 0 ] || fail "the installed program ended with code $status"

echo "== remove"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=600 tarnelo > "$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get purge tarnelo"; }
installed=0
! dpkg-query -W -f='${Status}' tarnelo 2>/dev/null | grep -q "ok installed" || fail "tarnelo is still installed"
left=$(comm -23 "$work/listed" "$work/there-before" | while read -r path; do [ ! -e "$path" ] || echo "$path"; done)
[ -z "$left" ] || fail "left behind after purge: $left"
echo "installed, ran, snapped and removed: nothing of $(wc -l < "$work/listed") paths left"
