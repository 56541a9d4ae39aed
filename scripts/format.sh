#!/usr/bin/env bash
# Formats every C++ source in the tree by .clang-format, in place (clang-format 14, Debian 12's). With --check it
# changes nothing, names the files that differ and fails; scripts/test.sh runs it so.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--check" ]; then
  report=$(mktemp)
  trap 'rm -f "$report"' EXIT
  if ! git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror 2>"$report"; then
    grep -oE '^[^: ]+\.(cpp|h):[0-9]+:[0-9]+: ' "$report" | cut -d: -f1 | sort -u | sed 's/^/not formatted: /' >&2
    echo "scripts/format.sh formats them" >&2
    exit 1
  fi
else
  git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format -i
fi
