#!/usr/bin/env bash
# Files figures: one 50 MiB file uploaded and downloaded through kavix-backend the way the files page
# does it (a signed upload link, then a signed link), side by side with copying the same bytes on
# the same disk; and the backend's resident memory while ten such uploads run at once.
# Usage: bench/backend/files.sh [BACKEND_BINARY] [ROUNDS] [PORT]
# Starts its own backend on a fresh data folder on 127.0.0.1:PORT (default 54474) and stops it.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=${1:-build/backend/kavix-backend}
source bench/backend/lib.sh
start_backend files "${3:-54474}"

KAVIX_BACKEND_URL=$url KAVIX_KEYS_FILE=$data/keys.json KAVIX_BACKEND_PID=$pid KAVIX_BENCH_DIR=$data \
  node bench/backend/files-bench.mjs "${2:-5}"
