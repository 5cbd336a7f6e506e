#!/usr/bin/env bash
# The README's examples run as written: every plain code block (a fence
# without a language) marked with the comment line
#   <!-- runs as a test -->
# right before its fence is a transcript (see transcript.sh) that runs against
# strivora and must print what the README shows. (Marked ```js blocks are the
# Node.js client's examples: node/test/package.test.mjs runs those.) Each block runs in a new
# empty folder, with a new home and data folder, so that the default container
# starts empty and nothing of the user's is touched.
#
#   readme_examples_test.sh README [BIN_DIR]
#
# BIN_DIR, when given, goes first on the PATH (a build tree's host folder);
# without it the examples run the strivora the PATH finds (an installed one).
set -uo pipefail
readme=$(realpath "$1")
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
if (($# > 1)); then
  PATH=$(realpath "$2"):$PATH
  export PATH
fi
if ! command -v strivora >/dev/null; then
  echo "FAIL: no strivora on the PATH" >&2
  exit 1
fi
echo "Running the README's examples with $(command -v strivora)" >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Writes each marked block to $work/block-N.txt; prints how many.
awk -v out="$work/block-" '
  marked && /^```[[:space:]]*$/ { inside = 1; marked = 0; n++; file = out n ".txt"; printf "" >file; next }
  inside && /^```/ { inside = 0; close(file); next }
  inside { print >>file; next }
  { marked = ($0 ~ /^<!-- runs as a test -->[[:space:]]*$/) }
  END { print n + 0 }' "$readme" >"$work/count"
count=$(cat "$work/count")
if ((count == 0)); then
  echo "FAIL: $readme has no block marked <!-- runs as a test -->" >&2
  exit 1
fi

failed=0
for ((n = 1; n <= count; n++)); do
  folder=$work/run-$n
  mkdir -p "$folder/cwd" "$folder/home" "$folder/data"
  echo "== README block $n" >&2
  (cd "$folder/cwd" && HOME=$folder/home XDG_DATA_HOME=$folder/data \
    bash "$here/transcript.sh" "$work/block-$n.txt") || failed=$((failed + 1))
done
echo "README examples: $((count - failed)) of $count blocks as shown" >&2
((failed == 0))
