#!/usr/bin/env bash
# Installs what is needed, builds the viewer and starts it (on the virtual camera when no real one is attached).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# TARNELO_BUILD_DIR picks another build tree (the tests use their own).
build_dir="${TARNELO_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja
cmake --build "$build_dir" -j"$(nproc)" --target tarnelo
TARNELO_VIRTUAL_CAMERA="${TARNELO_VIRTUAL_CAMERA:-1}" exec "$build_dir/tarnelo" "$@"
