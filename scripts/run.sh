#!/usr/bin/env bash
# Installs what is needed, builds the viewer and starts it (on the virtual camera when no real one is attached).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build -j"$(nproc)" --target tarnelo
TARNELO_VIRTUAL_CAMERA="${TARNELO_VIRTUAL_CAMERA:-1}" exec build/tarnelo "$@"
