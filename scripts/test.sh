#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
# TARNELO_SANITIZE=address,undefined (or thread) builds and tests under the sanitizers in build-<name>.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Every include against the platform's layer order, include cycles between its folders, and code not formatted
# by .clang-format fail here first.
scripts/check-layers.py
scripts/format.sh --check
sanitize="${TARNELO_SANITIZE:-}"
build_dir="build"
[ -z "$sanitize" ] || build_dir="build-$(echo "$sanitize" | tr ',' '-')"
if [[ "$sanitize" == *address* ]]; then
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
fi
if [[ "$sanitize" == *thread* ]]; then
  export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp:halt_on_error=1:second_deadlock_stack=1"
fi
if [[ "$sanitize" == *undefined* ]]; then
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi
cmake -S . -B "$build_dir" -G Ninja -DTARNELO_SANITIZE="$sanitize" -DTARNELO_WERROR=ON -DTARNELO_FULL_SUITE=ON
cmake --build "$build_dir" -j"$(nproc)"
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)"
# The plain run also builds the Windows program and runs its tests under Wine.
if [ -z "$sanitize" ]; then
  scripts/build-windows.sh
  ctest --test-dir build-windows --output-on-failure
fi
