#!/usr/bin/env bash
# The newcomer's first run: starts the stand-in node from BUILD_DIR in the
# background on 127.0.0.1:9332, runs a few client commands against it, then
# the live status line until Ctrl-C, and stops the node by its process id.
#   bash scripts/demo.sh build
set -euo pipefail

build=${1:-build}
cli=$build/tovrenna-cli
node=$build/src/devnode/tovrenna-devnode
for f in "$cli" "$node"; do
  if [ ! -x "$f" ]; then
    echo "demo: $f not found; build first (./do build)" >&2
    exit 1
  fi
done

port=9332
# The client's default server is 127.0.0.1:9332; something else there would
# answer in the node's place.
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "demo: port $port on 127.0.0.1 is already in use; stop whatever listens there and run the demo again" >&2
  exit 1
fi

# Clear credentials so that the demo's node and client agree.
unset TOVRENNA_RPC_USER TOVRENNA_RPC_PASS TOVRENNA_DEVNODE_USER TOVRENNA_DEVNODE_PASS

log=$(mktemp)
# A fast pace: about 12 seconds of catching up with the peers, then a
# block every 3 seconds.
"$node" --listen 127.0.0.1 --port "$port" --start-height 100 --peer-height 2500 \
  --sync-rate 200 --block-interval 3 >"$log" 2>&1 &
node_pid=$!
stop_node() {
  if kill -0 "$node_pid" 2>/dev/null; then
    kill "$node_pid" 2>/dev/null || true
    wait "$node_pid" 2>/dev/null || true
  fi
  rm -f "$log"
}
trap stop_node EXIT

for _ in $(seq 1 100); do
  if "$cli" getblockcount >/dev/null 2>&1; then break; fi
  if ! kill -0 "$node_pid" 2>/dev/null; then
    echo "demo: tovrenna-devnode did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.1
done

run() {
  echo "\$ tovrenna-cli $*"
  "$cli" "$@"
  echo
}

run getinfo
run getblockcount
run getblockhash 1
run getmininginfo
address=$("$cli" genkey | sed -n 's/^Address (mainnet): *//p')
run validateaddress "$address"
run genkey

echo "\$ tovrenna-cli status      (Ctrl-C to end)"
# Ctrl-C ends the dashboard with status 0; the node then goes with the trap.
"$cli" status || true
