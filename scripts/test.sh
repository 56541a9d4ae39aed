#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
# TARNELO_SANITIZE=address,undefined (or thread) builds and tests under the sanitizers in build-<name>.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
sanitize="${TARNELO_SANITIZE:-}"
build_dir="build"
[ -z "$sanitize" ] || build_dir="build-$(echo "$sanitize" | tr ',' '-')"
cmake -S . -B "$build_dir" -G Ninja -DTARNELO_SANITIZE="$sanitize" -DTARNELO_WERROR=ON
cmake --build "$build_dir" -j"$(nproc)"
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)"
