#!/usr/bin/env bash
# run.sh BUILD_DIR: the performance comparison of tovrenna-cli with curl and
# jq on a generated verbose block served from memory over loopback.
#
# First checks that the client prints exactly what an independent slow
# printer (check.py) expects; a fast wrong answer stops the run. Then times
# with hyperfine (medians), takes the client's own CPU time (user + sys, by
# wait4, medians) in runs of its own, measures peak RSS with /usr/bin/time -v
# and prints a table of the targets with PASS/FAIL. Exit status 1 on a wrong
# output or a missed target.
#
# Besides, against a node that sends a complete small reply and then spaces
# without end and without a pause: how long the client takes to print and
# exit, and how much memory it holds meanwhile.
#
# The headline is the one-off call: the client and curl's transfer in turns,
# each after an idle pause, since an operator runs one large call now and
# then, and fresh memory after a pause can cost far more than the memory a
# process freed a moment before (the back-to-back runs that follow).
#
# Knobs (environment):
#   BENCH_SIZE        body size in bytes, or with suffix M for MiB (64M)
#   BENCH_SEED        generator seed (1)
#   BENCH_RUNS        hyperfine runs of the large reply (9, at least 5)
#   BENCH_ONEOFF_RUNS one-off runs of the large reply (9), each client and curl
#   BENCH_IDLE        seconds of idle before each one-off run (6, at least 5)
#   BENCH_SMALL_RUNS  hyperfine runs of the 200-byte reply (50)
#   BENCH_ENDLESS_RUNS  hyperfine runs against the endless stream (5)
#   BENCH_KEEP        a directory to keep the bodies and exports in
#   BENCH_CPUS        processors to hold the whole comparison to (servers,
#                     curl, jq, the client, hyperfine), as taskset -c takes
#                     them: 0,1 or 0-3; unset: every processor
set -euo pipefail

if [ $# -ne 1 ] || [ ! -x "$1/tovrenna-cli" ]; then
  echo "usage: bench/run.sh BUILD_DIR   (BUILD_DIR/tovrenna-cli must exist)" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
cli=$build/tovrenna-cli
for tool in "$build/bench/gen_block" "$build/bench/serve"; do
  [ -x "$tool" ] || { echo "run.sh: $tool is missing; build with -DTOVRENNA_BENCH=ON" >&2; exit 2; }
done
for cmd in hyperfine curl jq python3 cmp; do
  command -v "$cmd" >/dev/null || { echo "run.sh: $cmd is not installed (scripts/setup.sh)" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "run.sh: /usr/bin/time is not installed (scripts/setup.sh)" >&2; exit 2; }

# Held here, the shell passes its processors on to every process it starts.
if [ -n "${BENCH_CPUS:-}" ]; then
  if ! taskset -pc "$BENCH_CPUS" $$ >/dev/null; then
    echo "run.sh: cannot hold the run to processors '$BENCH_CPUS' (BENCH_CPUS, as taskset -c takes them)" >&2
    exit 2
  fi
  cpus="processors $(taskset -pc $$ | sed 's/.*: //'), $(nproc) of $(nproc --all)"
else
  cpus="all $(nproc) processors"
fi

size=${BENCH_SIZE:-64M}
case $size in
  *M) size=$(( ${size%M} * 1048576 )) ;;
esac
seed=${BENCH_SEED:-1}
runs=${BENCH_RUNS:-9}
small_runs=${BENCH_SMALL_RUNS:-50}
endless_runs=${BENCH_ENDLESS_RUNS:-5}
[ "$runs" -ge 5 ] || runs=5
oneoff_runs=${BENCH_ONEOFF_RUNS:-9}
idle=${BENCH_IDLE:-6}
python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) >= 5 else 1)' "$idle" 2>/dev/null || idle=5

if [ -n "${BENCH_KEEP:-}" ]; then
  mkdir -p "$BENCH_KEEP"
  work=$(cd "$BENCH_KEEP" && pwd)
else
  work=$(mktemp -d)
fi
pids=()
cleanup() {
  for p in "${pids[@]}"; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  [ -n "${BENCH_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# serve [--endless] BODY: starts a server for BODY and sets $url.
serve() {
  local body=${!#}
  local port_file=$work/$(basename "$body").port
  : >"$port_file"
  "$build/bench/serve" "$@" >"$port_file" &
  pids+=($!)
  for _ in $(seq 100); do
    [ -s "$port_file" ] && break
    sleep 0.1
  done
  [ -s "$port_file" ] || { echo "run.sh: server for $body did not start" >&2; exit 1; }
  url="http://127.0.0.1:$(head -n1 "$port_file")/"
}

echo "== generating a $size-byte block (seed $seed) and a getinfo reply"
hash=$("$build/bench/gen_block" --size "$size" --seed "$seed" "$work/block.json")
"$build/bench/gen_block" --info "$work/info.json"
"$build/bench/gen_block" --odd --seed "$seed" "$work/odd.json"
body_bytes=$(stat -c %s "$work/block.json")
serve "$work/block.json"; block_url=$url
serve "$work/info.json"; info_url=$url
serve "$work/odd.json"; odd_url=$url
printf '%s' '{"result":{"blocks":5},"error":null,"id":1}' >"$work/endless-reply.json"
serve --endless "$work/endless-reply.json"; endless_url=$url
block_req="{\"id\":1,\"jsonrpc\":\"1.0\",\"method\":\"getblock\",\"params\":[\"$hash\",2]}"
info_req='{"id":1,"jsonrpc":"1.0","method":"getblockchaininfo","params":[]}'

echo "== checking the output against the independent printer"
python3 "$here/check.py" --self-test
# compare NAME URL BODY COMMAND...: the client's stdout must equal check.py's.
compare() {
  local name=$1 url=$2 body=$3; shift 3
  python3 "$here/check.py" "$body" >"$work/$name.want"
  local status=0
  "$cli" --rpc "$url" "$@" >"$work/$name.got" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAIL: tovrenna-cli $* exited with status $status" >&2
    exit 1
  fi
  if ! cmp "$work/$name.want" "$work/$name.got"; then
    echo "FAIL: tovrenna-cli $* printed other bytes than check.py (BENCH_KEEP=DIR keeps both)" >&2
    exit 1
  fi
  echo "$name: $(stat -c %s "$work/$name.got") bytes, identical"
}
compare getblock "$block_url" "$work/block.json" getblock "$hash"
compare getinfo "$info_url" "$work/info.json" getinfo
# Strings jq cannot read (unpaired surrogates) are checked here, untimed.
compare odd "$odd_url" "$work/odd.json" getblock "$hash"
got=$("$cli" --rpc "$endless_url" getblockcount) || { echo "FAIL: getblockcount against the endless stream failed" >&2; exit 1; }
[ "$got" = 5 ] || { echo "FAIL: getblockcount against the endless stream printed '$got', not 5" >&2; exit 1; }
echo "endless: getblockcount printed 5"

echo "== the one-off getblock: tovrenna-cli and curl in turns, each after ${idle} s idle ($oneoff_runs runs each)"
python3 "$here/oneoff.py" "$oneoff_runs" "$idle" "$work/oneoff.json" \
  -- tovrenna-cli "$cli" --rpc "$block_url" getblock "$hash" \
  -- curl curl -s -o /dev/null -d "$block_req" "$block_url"

echo "== timing getblock back to back ($runs runs each)"
hyperfine --style basic --runs "$runs" --warmup 1 --export-json "$work/big.json" \
  -n "tovrenna-cli getblock" "$cli --rpc $block_url getblock $hash > /dev/null" \
  -n "curl | jq -S ." "curl -s -d '$block_req' $block_url | jq -S . > /dev/null" \
  -n "curl -o /dev/null" "curl -s -o /dev/null -d '$block_req' $block_url"

echo "== CPU time of tovrenna-cli getblock ($runs runs of its own)"
python3 "$here/cputime.py" "$runs" "$work/big-cpu.json" "$cli" --rpc "$block_url" getblock "$hash"

echo "== timing getinfo ($small_runs runs each)"
# No shell in between: at a few milliseconds its start-up would blur the ratio.
hyperfine --style basic -N --runs "$small_runs" --warmup 5 --export-json "$work/small.json" \
  -n "tovrenna-cli getinfo" "$cli --rpc $info_url getinfo" \
  -n "curl" "curl -s -d '$info_req' $info_url"

echo "== timing getblockcount against a reply followed by an endless stream ($endless_runs runs)"
hyperfine --style basic -N --runs "$endless_runs" --export-json "$work/endless-times.json" \
  -n "tovrenna-cli getblockcount, endless stream" "$cli --rpc $endless_url getblockcount"

echo "== peak memory"
rss() {  # the "Maximum resident set size (kbytes)" of a /usr/bin/time -v report
  sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$1"
}
/usr/bin/time -v -o "$work/rss-cli.txt" "$cli" --rpc "$block_url" getblock "$hash" >/dev/null
curl -s -d "$block_req" "$block_url" | /usr/bin/time -v -o "$work/rss-jq.txt" jq -S . >/dev/null
# The largest of three runs: where the client stops reading may vary.
endless_rss=0
for _ in 1 2 3; do
  /usr/bin/time -v -o "$work/rss-endless.txt" "$cli" --rpc "$endless_url" getblockcount >/dev/null
  kb=$(rss "$work/rss-endless.txt")
  [ "$kb" -le "$endless_rss" ] || endless_rss=$kb
done

echo
echo "== results ($(date -u +%Y-%m-%d), $cpus, body $body_bytes bytes)"
python3 "$here/report.py" "$body_bytes" "$work/big.json" "$work/small.json" \
  "$(rss "$work/rss-cli.txt")" "$(rss "$work/rss-jq.txt")" "$work/endless-times.json" "$endless_rss" \
  "$work/big-cpu.json" "$(nproc)" "$work/oneoff.json" "$idle"
