#!/usr/bin/env bash
# Builds zantor if needed and runs it with the given arguments.
# No arguments: the converter window.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/tools/deps.sh"
zantor_install "${zantor_packages[@]}" >&2
if [ ! -f "$here/build/build.ninja" ]; then
  cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZANTOR_TESTS=OFF >&2
fi
cmake --build "$here/build" --target zantor >&2
exec "$here/build/zantor" "$@"
