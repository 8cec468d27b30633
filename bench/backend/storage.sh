#!/usr/bin/env bash
# Storage figures: upload and download throughput of one large object (multipart, as the client
# sends files), and the latency of making a signed link and of opening it, for small objects.
# Usage: bench/backend/storage.sh [BACKEND_BINARY] [MEBIBYTES] [ROUNDS] [LINKS]
# Starts its own backend on a fresh data folder on 127.0.0.1:54473 and stops it at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=${1:-build/backend/kavix-backend}
source bench/backend/lib.sh
start_backend storage 54473

KAVIX_BACKEND_URL=$url KAVIX_KEYS_FILE=$data/keys.json \
  node bench/backend/storage-bench.mjs "${2:-20}" "${3:-10}" "${4:-200}"
