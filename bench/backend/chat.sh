#!/usr/bin/env bash
# Chat delivery: MEMBERS members of one public channel, each with its own socket subscribed to the
# channel's private topic `conv:` (new messages through the row rules). Prints the time from a
# message's INSERT until every other member's socket has it (p50, p99), beside a broadcast of the
# same text from the same member on the same sockets; then the history reads of a conversation of
# 10,000 messages beside one of 50.
# Usage: bench/backend/chat.sh [BACKEND_BINARY] [MEMBERS] [ROUNDS] [PORT]
# Starts its own backend on a fresh data folder and stops it at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=${1:-build/backend/kavix-backend}
source bench/backend/lib.sh
start_backend chat "${4:-55108}"

KAVIX_BACKEND_URL=$url KAVIX_KEYS_FILE=$data/keys.json node bench/backend/chat-bench.mjs "${2:-50}" "${3:-100}"
