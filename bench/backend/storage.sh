#!/usr/bin/env bash
# Storage figures: upload and download throughput of one large object (multipart, as the client
# sends files), and the latency of making a signed link and of opening it, for small objects.
# Usage: bench/backend/storage.sh [BACKEND_BINARY] [MEBIBYTES] [ROUNDS] [LINKS]
# Starts its own backend on a fresh data folder on 127.0.0.1:54473 and stops it at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=${1:-build/backend/kavix-backend}
port=54473
data=$(mktemp -d /tmp/kavix-storage-bench.XXXXXX)
chmod 755 "$data"  # the database server runs as its own user and must reach its folder
url=http://127.0.0.1:$port
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; rm -rf "$data"; }
trap cleanup EXIT

"$bin" --data-dir "$data" --keys-file "$data/keys.json" --port "$port" >"$data/backend.log" 2>&1 &
pid=$!
for _ in $(seq 1 300); do curl -fsS "$url/auth/v1/health" >/dev/null 2>&1 && break; sleep 0.1; done
curl -fsS "$url/auth/v1/health" >/dev/null || { echo "backend did not start"; tail -20 "$data/backend.log"; exit 1; }

KAVIX_BACKEND_URL=$url KAVIX_KEYS_FILE=$data/keys.json \
  node bench/backend/storage-bench.mjs "${2:-20}" "${3:-10}" "${4:-200}"
