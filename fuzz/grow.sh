#!/usr/bin/env bash
# Usage: fuzz/grow.sh TARGET SECONDS [BUILD_DIR]
# Refreshes the checked-in corpus of one target: fuzzes BUILD_DIR/fuzz/TARGET
# (default build-fuzz) for SECONDS from fuzz/corpus/TARGET/, then merges what
# it found back into that folder, minimised with -merge=1. The named seeds
# stay as they are; every other file there is replaced by the merge's output,
# which keeps only inputs that add coverage to the seeds and to each other
# (libFuzzer names them by their SHA-1). Review and commit the folder after.
# A finding stops the script and is kept in BUILD_DIR/fuzz-findings/TARGET/.
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ] || ! [[ $2 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 TARGET SECONDS [BUILD_DIR]" >&2
  exit 2
fi
t=$1
seconds=$2
build=${3:-build-fuzz}
here=$(cd "$(dirname "$0")" && pwd)
bin=$build/fuzz/$t
corpus=$here/corpus/$t
if [ ! -x "$bin" ]; then
  echo "grow: $bin is not built" >&2
  exit 1
fi
mkdir -p "$corpus" "$build/fuzz-findings/$t"

work=$(mktemp -d "${TMPDIR:-/tmp}/tovrenna-grow.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/grown" "$work/merged"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
opts=(-rss_limit_mb=2048 -timeout=10 -artifact_prefix="$build/fuzz-findings/$t/")
if [ -f "$here/$t.dict" ]; then
  opts+=(-dict="$here/$t.dict")
fi

hashed='.*/[0-9a-f]{40}'
summary() {  # the corpus folder's file count and size
  echo "$(find "$corpus" -maxdepth 1 -type f | wc -l) files, $(find "$corpus" -maxdepth 1 -type f -exec cat {} + | wc -c) bytes"
}
before=$(summary)

cp -R "$corpus/." "$work/grown/"
if ! "$bin" "${opts[@]}" -max_total_time="$seconds" "$work/grown" >"$work/fuzz.log" 2>&1; then
  grep -v '^#[0-9]' "$work/fuzz.log" | tail -n 60 >&2
  echo "grow: $t: FINDING, input kept in $build/fuzz-findings/$t/; corpus unchanged" >&2
  exit 1
fi

find "$corpus" -maxdepth 1 -regextype posix-extended -type f ! -regex "$hashed" -exec cp {} "$work/merged/" \;
if ! "$bin" "${opts[@]}" -merge=1 "$work/merged" "$work/grown" >"$work/merge.log" 2>&1; then
  tail -n 40 "$work/merge.log" >&2
  echo "grow: $t: merge failed; corpus unchanged" >&2
  exit 1
fi
find "$corpus" -maxdepth 1 -regextype posix-extended -type f -regex "$hashed" -delete
find "$work/merged" -maxdepth 1 -regextype posix-extended -type f -regex "$hashed" -exec cp {} "$corpus/" \;

cov() { grep -ao 'cov: [0-9]*' "$1" | tail -n 1; }
echo "grow: $t: was $before ($(grep -a INITED "$work/fuzz.log" | grep -o 'cov: [0-9]*')); fuzzed to $(cov "$work/fuzz.log"); now $(summary)"
