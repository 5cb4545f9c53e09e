#!/usr/bin/env bash
# The libFuzzer targets of tests/fuzz, built with clang in build-fuzz.
#   tools/fuzz.sh TARGET SECONDS   a campaign on one target (png, jpeg,
#                                  gif_first, gif_frames, image_text, loader,
#                                  font_file, resource, wmv3); inputs that
#                                  fail land in build-fuzz/fuzz/artifacts/TARGET
#   tools/fuzz.sh --replay         every corpus and regression input once
#                                  through its target; skipped (status 0)
#                                  where clang or libFuzzer is missing
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build-fuzz"
fuzz="$here/tests/fuzz"
# Limits of every run: one allocation, the whole process, one input.
limits=(-malloc_limit_mb=256 -rss_limit_mb=2048 -timeout=25)
# Campaigns only: inputs may grow to 64 KB (without -max_len libFuzzer
# keeps them as short as the largest seed, and slow inputs such as a long
# run of GIF clear codes are never made; longer seeds are cut to it, since
# every byte costs a read in each request of a picture target), and the
# image readers accept at most 65536 pixels (the targets hand
# ZANTOR_FUZZ_MAX_PIXELS to the loader), so that headers claiming millions
# of pixels do not make every run slow. Both can be set from outside.
campaign=(-max_len="${ZANTOR_FUZZ_MAX_LEN:-65536}")
campaign_pixels=${ZANTOR_FUZZ_MAX_PIXELS:-65536}
# The replay reads at the program's own limits.
unset ZANTOR_FUZZ_MAX_PIXELS
asan_options=detect_leaks=1:allocator_may_return_null=0
export ASAN_OPTIONS=$asan_options
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

fuzz_possible() {
  command -v clang++ >/dev/null 2>&1 || return 1
  local probe
  probe=$(mktemp -d)
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }\n' >"$probe/t.cpp"
  local ok=0
  clang++ -fsanitize=fuzzer,address "$probe/t.cpp" -o "$probe/t" 2>/dev/null || ok=1
  rm -rf "$probe"
  return $ok
}

# Configured on every run, so that a build folder made before an option
# existed gets it too; warnings are errors here as in the test build.
fuzz_build() {
  local launcher=()
  command -v ccache >/dev/null 2>&1 &&
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZANTOR_SANITIZE=ON -DZANTOR_FUZZ=ON -DZANTOR_TESTS=OFF -DZANTOR_WERROR=ON "${launcher[@]}" >/dev/null
  # Quiet when it builds; the whole log when it does not, so that a compile
  # error is seen rather than only the failed status.
  local log
  log=$(mktemp)
  if ! cmake --build "$build" --target "$@" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}

targets() {
  local src
  for src in "$fuzz"/fuzz_*.cpp; do
    src=${src##*/fuzz_}
    echo "${src%.cpp}"
  done
}

if [ "${1:-}" = "--replay" ]; then
  if ! fuzz_possible; then
    echo "Fuzz replay skipped: clang++ with libFuzzer is not available."
    exit 0
  fi
  fuzz_build fuzz_targets
  count=0
  for t in $(targets); do
    dirs=()
    for d in "$fuzz/corpus/$t" "$fuzz/regressions/$t"; do
      [ -d "$d" ] && dirs+=("$d")
    done
    ((${#dirs[@]})) || continue
    log="$build/fuzz/replay-$t.log"
    mkdir -p "$build/fuzz/artifacts/$t"
    if ! "$build/fuzz/fuzz_$t" -runs=0 "${limits[@]}" -artifact_prefix="$build/fuzz/artifacts/$t/" "${dirs[@]}" >"$log" 2>&1; then
      cat "$log" >&2
      echo "Fuzz replay of $t failed (log: $log)" >&2
      exit 1
    fi
    count=$((count + $(find "${dirs[@]}" -type f | wc -l)))
  done
  echo "Fuzz replay: $count inputs through $(targets | wc -l) targets, no fault."
  exit 0
fi

if [ $# -ne 2 ]; then
  echo "usage: tools/fuzz.sh TARGET SECONDS | tools/fuzz.sh --replay" >&2
  exit 2
fi
target=$1
seconds=$2
[ -f "$fuzz/fuzz_$target.cpp" ] || { echo "no target $target; targets: $(targets | xargs)" >&2; exit 2; }
fuzz_possible || { echo "clang++ with libFuzzer is needed" >&2; exit 1; }
fuzz_build "fuzz_$target"
work="$build/fuzz/work/$target"
artifacts="$build/fuzz/artifacts/$target"
mkdir -p "$work" "$artifacts"
seeds=("$fuzz/corpus/$target")
[ -d "$fuzz/regressions/$target" ] && seeds+=("$fuzz/regressions/$target")
# New inputs go to the work folder (the first); the committed ones are read.
# The readers' own warnings on stderr are dropped (close_fd_mask): libFuzzer
# and the sanitizers still report.
export ZANTOR_FUZZ_MAX_PIXELS=$campaign_pixels
# Campaigns keep 16 MB of freed memory in quarantine instead of 256: under
# the campaign's limits one input frees at most a few MB (a picture of
# 65536 pixels is 256 KB at 32 bits; a tall thin GIF frame's rows, read four
# times, about 3 MB), so a use after free within an input is still caught,
# while the readers' many small row allocations no longer cycle through a
# quarter of a gigabyte of memory (page faults and filling fresh memory
# took a quarter of a GIF campaign).
export ASAN_OPTIONS=$asan_options:quarantine_size_mb=16
exec "$build/fuzz/fuzz_$target" -max_total_time="$seconds" "${limits[@]}" "${campaign[@]}" -print_final_stats=1 -close_fd_mask=2 \
  -artifact_prefix="$artifacts/" "$work" "${seeds[@]}"
