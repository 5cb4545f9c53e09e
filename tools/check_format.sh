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
# The checkout may belong to another user than the one running the tests.
mapfile -t files < <(git -c safe.directory="$PWD" ls-files '*.cpp' '*.h' '*.c' 2> /dev/null)
if ((${#files[@]} == 0)); then
  # Not a git checkout: every source outside the build folders.
  mapfile -t files < <(find . -path './build*' -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print)
fi
if ((${#files[@]} == 0)); then
  echo "no sources found" >&2
  exit 1
fi
"$formatter" --dry-run -Werror "${files[@]}" 2>&1 | grep -E '^[^ ].*: error:' | sed 's/:[0-9]*:[0-9]*: error:.*//' | sort -u | sed 's/^/not formatted: /'
status=${PIPESTATUS[0]}
exit "$status"
