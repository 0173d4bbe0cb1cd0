#!/usr/bin/env bash
# Checks that every C++ file is formatted as .clang-format says
# (clang-format 14); with --fix, formats them.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run -Werror "${files[@]}" 2>/tmp/fwsetup-format.$$; then
  grep -m 20 'error:' /tmp/fwsetup-format.$$ || true
  rm -f /tmp/fwsetup-format.$$
  echo "check-format: files differ from .clang-format; run scripts/check-format.sh --fix" >&2
  exit 1
fi
rm -f /tmp/fwsetup-format.$$
