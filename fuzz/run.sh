#!/usr/bin/env bash
# Usage: fuzz/run.sh BUILD_DIR SECONDS
# Replays fuzz/regressions/<target>/ and then fuzzes every target built in
# BUILD_DIR/fuzz for SECONDS / number-of-targets seconds each, starting from a
# copy of fuzz/corpus/<target>/ in a temporary directory, so the checked-in
# corpus never changes here. That corpus holds the named seeds and the
# minimised inputs of earlier long runs, so even a few seconds start from the
# coverage those reached (the "cov" figures printed). To extend it, run
# fuzz/grow.sh TARGET SECONDS for each target, one at a time (minutes to
# hours each), and commit what it leaves in fuzz/corpus/. Any finding
# (crash, sanitizer report, leak, timeout, out-of-memory) fails the script;
# its input is kept in BUILD_DIR/fuzz-findings/<target>/ for replay:
# BUILD_DIR/fuzz/<target> FILE.
#
# A target may run for hours: no input under 4 MiB starts a thread (every
# thread that AddressSanitizer has seen keeps memory for good), and
# resident memory stays flat, mostly the sanitizer's quarantine of freed
# memory (256 MB by default) over what libFuzzer keeps; the reply reader
# held 0.38 to 0.46 GB through 3.3 million inputs, against the 2 GB limit.
set -euo pipefail

if [ $# -ne 2 ] || ! [[ $2 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 BUILD_DIR SECONDS" >&2
  exit 2
fi
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)

targets=()
for src in "$here"/fuzz_*.cc; do
  targets+=("$(basename "$src" .cc)")
done
per=$((seconds / ${#targets[@]}))
[ "$per" -ge 1 ] || per=1

work=$(mktemp -d "${TMPDIR:-/tmp}/tovrenna-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
for t in "${targets[@]}"; do
  bin=$build/fuzz/$t
  if [ ! -x "$bin" ]; then
    echo "fuzz: $bin is not built" >&2
    exit 1
  fi
  findings=$build/fuzz-findings/$t
  mkdir -p "$findings" "$work/$t"
  log=$work/$t.log
  opts=(-rss_limit_mb=2048 -timeout=10 -artifact_prefix="$findings/")
  if [ -f "$here/$t.dict" ]; then
    opts+=(-dict="$here/$t.dict")
  fi

  # Every earlier finding must stay fixed: each file is run once.
  regressions=()
  if [ -d "$here/regressions/$t" ]; then
    while IFS= read -r -d '' f; do regressions+=("$f"); done \
      < <(find "$here/regressions/$t" -type f -print0 | sort -z)
  fi
  if [ ${#regressions[@]} -gt 0 ]; then
    if ! "$bin" "${opts[@]}" "${regressions[@]}" >"$log" 2>&1; then
      grep -v '^#[0-9]' "$log" | tail -n 40 >&2
      echo "fuzz: $t: a regression input fails again" >&2
      status=1
      continue
    fi
  fi

  if [ -d "$here/corpus/$t" ]; then
    cp -R "$here/corpus/$t/." "$work/$t/"
  fi
  if ! "$bin" "${opts[@]}" -max_total_time="$per" -print_final_stats=1 \
      "$work/$t" >"$log" 2>&1; then
    grep -v '^#[0-9]' "$log" | tail -n 60 >&2
    echo "fuzz: $t: FINDING, input kept in $findings/" >&2
    status=1
    continue
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov_start=$(grep -a 'INITED' "$log" | grep -o 'cov: [0-9]*' | head -n 1)
  cov_end=$(grep -ao 'cov: [0-9]*' "$log" | tail -n 1)
  echo "fuzz: $t: ${runs:-?} runs in ${per}s, ${cov_start:-cov: ?} from the corpus, ${cov_end#cov: } at the end," \
    "no finding (${#regressions[@]} regression inputs replayed)"
done
exit $status
