#!/usr/bin/env bash
# Installs what is needed, builds the viewer and makes its Debian package, tarnelo_<version>_amd64.deb, in
# the given folder (default: the top of the checkout).
# TARNELO_BUILD_DIR picks the build tree (default: build); a sanitized one is refused.
set -euo pipefail
out="$(cd "${1:-.}" && pwd)"
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build_dir="${TARNELO_BUILD_DIR:-build}"
if grep -q '^TARNELO_SANITIZE:STRING=.' "$build_dir/CMakeCache.txt" 2>/dev/null; then
  echo "$build_dir is built with sanitizers: not a program to give to anyone" >&2
  exit 2
fi
cmake -S . -B "$build_dir" -G Ninja
cmake --build "$build_dir" -j"$(nproc)" --target tarnelo tarnelo_package_files
# CPack installs the tree into a folder of its own and makes the package from it (packaging/CMakeLists.txt).
(cd "$build_dir" && cpack -B "$out/.cpack") >&2
mv "$out"/.cpack/tarnelo_*_amd64.deb "$out/"
rm -rf "$out/.cpack"
ls "$out"/tarnelo_*_amd64.deb
