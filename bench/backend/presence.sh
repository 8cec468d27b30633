#!/usr/bin/env bash
# Presence figures for one company's channel: MEMBERS members joined to the private `org:` topic, each
# announcing under its own id. Prints the time from one member's announcement until every member
# has it (p50, p99) beside a broadcast of the same size on the same sockets, and the backend's CPU
# for one presence tick (every member renewing, and the usual quarter) beside a silent tick.
# Usage: bench/backend/presence.sh [BACKEND_BINARY] [MEMBERS] [ROUNDS] [PORT]
# Starts its own backend on a fresh data folder and stops it at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=${1:-build/backend/kavix-backend}
source bench/backend/lib.sh
start_backend presence "${4:-55071}"

KAVIX_BACKEND_URL=$url KAVIX_KEYS_FILE=$data/keys.json KAVIX_BACKEND_PID=$pid \
  node bench/backend/presence-bench.mjs "${2:-200}" "${3:-100}"
