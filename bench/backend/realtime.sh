#!/usr/bin/env bash
# Realtime figures: time from an INSERT's commit to its delivery on 200 subscribed sockets (p50, p99),
# and the backend's resident memory with 1,000 idle sockets.
# Usage: bench/backend/realtime.sh [BACKEND_BINARY] [SUBSCRIBERS] [INSERTS] [IDLE_SOCKETS]
# Starts its own backend on a fresh data folder on 127.0.0.1:54472 and stops it at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=${1:-build/backend/kavix-backend}
source bench/backend/lib.sh
start_backend realtime 54472

KAVIX_BACKEND_URL=$url KAVIX_KEYS_FILE=$data/keys.json KAVIX_BACKEND_PID=$pid \
  node bench/backend/realtime-bench.mjs "${2:-200}" "${3:-50}" "${4:-1000}"
