#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz, with clang, under AddressSanitizer and UndefinedBehaviorSanitizer)
# into build-fuzz/ and runs each for FUZZ_SECONDS (default 30) from its corpus in the tree. New inputs go to
# build-fuzz/found/<target>/ (merge the useful ones into the tree's corpus by hand); a crash, leak or timeout
# fails the run and leaves the input that made it in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
seconds="${FUZZ_SECONDS:-30}"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S tests/fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}"
cmake --build build-fuzz -j"$(nproc)"
export ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for target in mjpeg h264 description dialog_template resources; do
  found="build-fuzz/found/$target"
  mkdir -p "$found"
  echo "== fuzz_$target for $seconds s"
  status=0
  (cd build-fuzz && "./fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "found/$target" "../tests/fuzz/corpus/$target" > "fuzz_$target.log" 2>&1) || status=$?
  grep -E "^(#[0-9]+[[:space:]]+(INITED|DONE)|stat::(number_of_executed_units|new_units_added|peak_rss_mb)|SUMMARY)" \
    "build-fuzz/fuzz_$target.log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 60 "build-fuzz/fuzz_$target.log"
    echo "fuzz_$target failed (status $status)"
    exit 1
  fi
done
