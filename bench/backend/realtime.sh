#!/usr/bin/env bash
# Realtime figures: INSERT-to-delivery delay (p50, p95, p99) and the backend's and the database's CPU
# for sockets of distinct users, with every delivery checked against the row rules (the run fails on
# any wrong, doubled or missing one), and the backend's resident memory with idle sockets.
# Usage: bench/backend/realtime.sh [BACKEND_BINARY] [SCENARIOS] [INSERTS] [IDLE_SOCKETS] [PORT] [BASELINE_BINARY]
# SCENARIOS is a comma-separated list of SOCKETS[:REFUSED] (default 200,1000,1000:500). Each binary
# gets its own backend on a fresh data folder, stopped at the end; with BASELINE_BINARY the baseline
# runs first, then the binary under test, on the same port one after the other. A backend reads the
# migrations of the tree it was built in, so a baseline is a build of another tree (e.g. of main).
set -euo pipefail
cd "$(dirname "$0")/../.."
scenarios=${2:-200,1000,1000:500}
inserts=${3:-50}
idle=${4:-1000}
port=${5:-54472}
source bench/backend/lib.sh

measure() {
  bin=$1
  start_backend realtime "$port"
  echo "== $bin"
  KAVIX_BACKEND_URL=$url KAVIX_KEYS_FILE=$data/keys.json KAVIX_BACKEND_PID=$pid KAVIX_DATA_DIR=$data \
    node bench/backend/realtime-bench.mjs "$scenarios" "$inserts" "$idle"
  stop_backend
  pid="" data=""
}

[ -n "${6:-}" ] && measure "$6"
measure "${1:-build/backend/kavix-backend}"
