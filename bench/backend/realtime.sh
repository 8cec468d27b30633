#!/usr/bin/env bash
# Realtime figures: time from an INSERT's commit to its delivery on 200 subscribed sockets (p50, p99),
# and the backend's resident memory with 1,000 idle sockets.
# Usage: bench/backend/realtime.sh [BACKEND_BINARY] [SUBSCRIBERS] [INSERTS] [IDLE_SOCKETS]
# Starts its own backend on a fresh data folder on 127.0.0.1:54472 and stops it at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=${1:-build/backend/kavix-backend}
port=54472
data=$(mktemp -d /tmp/kavix-realtime-bench.XXXXXX)
chmod 755 "$data"  # the database server runs as its own user and must reach its folder
url=http://127.0.0.1:$port
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; rm -rf "$data"; }
trap cleanup EXIT

"$bin" --data-dir "$data" --keys-file "$data/keys.json" --port "$port" >"$data/backend.log" 2>&1 &
pid=$!
for _ in $(seq 1 300); do curl -fsS "$url/auth/v1/health" >/dev/null 2>&1 && break; sleep 0.1; done
curl -fsS "$url/auth/v1/health" >/dev/null || { echo "backend did not start"; tail -20 "$data/backend.log"; exit 1; }

KAVIX_BACKEND_URL=$url KAVIX_KEYS_FILE=$data/keys.json KAVIX_BACKEND_PID=$pid \
  node bench/backend/realtime-bench.mjs "${2:-200}" "${3:-50}" "${4:-1000}"
