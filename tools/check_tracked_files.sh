#!/bin/bash
# Fails when the repository tracks what a run leaves behind, and names it:
# a run's captured error stream or log, a converted file, a temporary or
# statistics file of the program, or a build folder, at the top of the tree
# where a run by hand leaves them. Also fails when .gitignore would let such
# a file be added, or when a tracked file is one that .gitignore ignores.
set -u
cd "$(dirname "$0")/.." || exit 1
# The checkout may belong to another user than the one running the tests.
git_here() { git -c safe.directory="$PWD" "$@"; }
if ! git_here rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  echo "not a git checkout: nothing to check"
  exit 77
fi
status=0
# Run output at the top of the tree: text and logs (the tree's own text
# files at the top are its build files), media written by a conversion,
# temporary outputs and two-pass or statistics logs, build folders.
run_output='^([^/]+\.(txt|log|err|out|mpg|mpeg|mp3|mp2|mp4|flv|avi|wav|ogg|dv|vob|mkv|part)|build(-[^/]*)?/.*)$'
while IFS= read -r file; do
  [[ $file == CMakeLists.txt ]] && continue
  echo "run output is tracked: $file"
  status=1
done < <(git_here ls-files | grep -E "$run_output")
while IFS= read -r file; do
  echo "tracked although .gitignore ignores it: $file"
  status=1
done < <(git_here ls-files --cached --ignored --exclude-standard)
# A sample of each kind of run output must be ignored.
for sample in err.txt run.log out.mpg out.mp3 .out.mpg.1234.part zantor2pass-0.log vstats_010203.log apperror.txt build/CMakeCache.txt \
  build-test/CMakeCache.txt; do
  if ! git_here check-ignore --no-index -q "$sample"; then
    echo "not ignored by .gitignore: $sample"
    status=1
  fi
done
exit "$status"
