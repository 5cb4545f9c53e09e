#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# (warnings are errors), starts a private Xvfb and runs every test with
# CTest.
# Extra arguments go to ctest (for example: ./test.sh -L unit).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/tools/deps.sh"
zantor_install "${zantor_packages[@]}" "${zantor_test_packages[@]}"

build="$here/build-test"
# Configured on every run, so that a build folder made before an option
# existed gets it too; warnings fail the test build.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZANTOR_SANITIZE=ON -DZANTOR_WERROR=ON >/dev/null
cmake --build "$build"
# Every fuzz corpus and regression input once through its target (clang).
"$here/tools/fuzz.sh" --replay

# A display of our own, on the first free number, at a fixed size and dpi.
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp 3>"$fifo" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -f "$fifo"' EXIT
read -r -t 30 dpy <"$fifo" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$dpy"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
