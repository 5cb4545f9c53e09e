#!/bin/bash
# Fails when a tracked C or C++ source file is not formatted as .clang-format
# says, and names the files that stray.
set -u
cd "$(dirname "$0")/.." || exit 1
formatter=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$formatter" > /dev/null; then
  echo "$formatter is not installed" >&2
  exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
if ((${#files[@]} == 0)); then
  echo "no tracked sources found (not a git checkout?)" >&2
  exit 1
fi
"$formatter" --dry-run -Werror "${files[@]}" 2>&1 | grep -E '^[^ ].*: error:' | sed 's/:[0-9]*:[0-9]*: error:.*//' | sort -u | sed 's/^/not formatted: /'
status=${PIPESTATUS[0]}
exit "$status"
