#!/usr/bin/env bash
# Installs the mingw-w64 toolchain and Wine from Debian and builds the Windows program into build-windows/,
# with the Wine prefix it runs in (build-windows/wineprefix).
set -euo pipefail
cd "$(dirname "$0")/.."
# The posix thread model of the compiler (std::thread), and 64-bit Wine only (no i386 multiarch): the
# program is 64-bit.
packages=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev wine wine64
          build-essential cmake ninja-build xvfb xauth xdotool imagemagick)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -o DPkg::Lock::Timeout=600
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends \
    -o DPkg::Lock::Timeout=600 "${missing[@]}"
fi
# A tree configured with the win32 thread model's compiler is configured afresh (its Wine prefix stays).
if [ -f build-windows/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*-posix$' build-windows/CMakeCache.txt; then
  rm -rf build-windows/CMakeCache.txt build-windows/CMakeFiles
fi
cmake -S . -B build-windows -G Ninja --toolchain cmake/mingw-w64-x86_64.cmake -DTARNELO_WERROR=ON
cmake --build build-windows -j"$(nproc)"
# shellcheck source=../windows/wine_env.sh
. windows/wine_env.sh
tarnelo_wine_env "$PWD/build-windows"
