#!/usr/bin/env bash
# Chat figures in Chromium: opening a conversation of 10,000 messages until its newest page shows,
# side by side with one of 50 messages, and the cost of each page of scroll-back, side by side with
# the same page read straight from the backend; before and after the table's statistics are updated.
# Usage: bench/ui/chat.sh [ROUNDS] [PAGES]
# Uses the built dist/ and starts its own backend on a fresh data folder, on the address dist/ was
# built for (build/CMakeCache.txt) with the keys of .local/keys.json, and stops it at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."
origin=$(sed -n 's/^KAVIX_BACKEND_ORIGIN:[A-Z]*=//p' build/CMakeCache.txt)
port=${origin##*:}
[ -n "$port" ] || { echo "no backend origin in build/CMakeCache.txt"; exit 1; }
if (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null; then echo "port $port is in use; stop what runs there"; exit 1; fi
data=$(mktemp -d /tmp/kavix-chat-bench.XXXXXX)
chmod 755 "$data"
build/backend/kavix-backend --data-dir "$data" --keys-file .local/keys.json --port "$port" >"$data/backend.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$data"' EXIT
for _ in $(seq 1 300); do curl -fsS "$origin/auth/v1/health" >/dev/null 2>&1 && break; sleep 0.1; done
curl -fsS "$origin/auth/v1/health" >/dev/null || { echo "backend did not start"; tail -20 "$data/backend.log"; exit 1; }
KAVIX_BACKEND_URL=$origin KAVIX_KEYS_FILE=$PWD/.local/keys.json KAVIX_BENCH_DIR=$data node bench/ui/chat-bench.mjs "${1:-5}" "${2:-20}"
