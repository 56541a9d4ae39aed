#!/usr/bin/env bash
# Our stand-in headers accept and reject what the real ones do: each case is compiled against
# platform/include with the host compiler and against mingw-w64's headers, and both must give the result
# the case expects; our COM interfaces have the real ones' methods; and the resource script compiles to the
# same bytes against both, without a diagnostic.
# Usage: headers_agree.sh <host c++> <mingw c++> <windres>
set -uo pipefail
host_cxx=$1
mingw_cxx=$2
windres=$3
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failures=0
# check <name> <compiles|fails> <source>
check() {
  local name=$1 want=$2 source=$3
  printf '%s\n' "$source" > "$work/case.cpp"
  local got_ours got_real
  got_ours=fails
  "$host_cxx" -std=c++20 -Werror -fsyntax-only -I "$root/platform/include" -I "$root/res" "$work/case.cpp" \
    2> "$work/ours.log" && got_ours=compiles
  got_real=fails
  "$mingw_cxx" -std=c++20 -Werror -fsyntax-only -DUNICODE -I "$root/res" "$work/case.cpp" \
    2> "$work/real.log" && got_real=compiles
  if [ "$got_ours" != "$want" ] || [ "$got_real" != "$want" ]; then
    echo "FAILED: $name: want $want, ours $got_ours, real $got_real"
    cat "$work/ours.log" "$work/real.log"
    failures=$((failures + 1))
  fi
}

check "the icon slots of WM_SETICON" compiles \
  '#include <windows.h>
static_assert(ICON_SMALL == 0 && ICON_BIG == 1);'
check "the program's small icon after windows.h" compiles \
  '#include <windows.h>
#include "resource.h"
static_assert(ICON_SMALL == 108 && ICON_LARGE == 107);'
check "IDC_STATIC without winres.h" fails \
  '#include <windows.h>
int id = IDC_STATIC;'
check "IDC_STATIC from winres.h" compiles \
  '#include <windows.h>
#include <winres.h>
static_assert(IDC_STATIC == -1);'
for call in 'lstrcpyW(a, b)' 'lstrcatW(a, b)' 'wsprintfW(a, b, 1)'; do
  check "$call after dshow.h" fails \
    "#include <windows.h>
#include <dshow.h>
void f(LPWSTR a, LPCWSTR b) { $call; }"
  check "$call after dshow.h with NO_DSHOW_STRSAFE" compiles \
    "#define NO_DSHOW_STRSAFE
#include <windows.h>
#include <dshow.h>
void f(LPWSTR a, LPCWSTR b) { $call; }"
  check "$call without dshow.h" compiles \
    "#include <windows.h>
void f(LPWSTR a, LPCWSTR b) { $call; }"
done
# Every interface of ours has the real one's methods, no fewer and no more (what the Windows build's camera
# filter implements from the platform's code must also be the real interface on Linux). Left out: the ones
# only our platform implements, for the program, which declare only the methods it calls.
partial=ICaptureGraphBuilder2,IGraphBuilder,IMediaControl,IMoniker,IReferenceClock,IVideoWindow
check "our interfaces implemented as the real ones" compiles \
  "$(python3 "$root/windows/tests/implement_interfaces.py" "$root/platform/include" --except "$partial")"
# As the Linux build compiles it (our headers), and as the Windows build does (the real ones).
(cd "$root/res" &&
  "$windres" --preprocessor=cpp -DRC_INVOKED -I "$root/platform/include" tarnelo.rc -O res -o "$work/ours.res" &&
  "$windres" tarnelo.rc -O res -o "$work/real.res") > "$work/windres.log" 2>&1
if [ -s "$work/windres.log" ] || ! cmp "$work/ours.res" "$work/real.res"; then
  echo "FAILED: the resource script differs between the header sets or draws diagnostics"
  cat "$work/windres.log"
  failures=$((failures + 1))
fi
[ "$failures" = 0 ] && echo "passed" || exit 1
