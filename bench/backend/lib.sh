# Shared by the backend benchmarks. `start_backend NAME PORT` starts "$bin" on a fresh data folder on
# 127.0.0.1:PORT, waits until it answers and sets data, url and pid; the backend is stopped and the
# folder removed when the calling script exits.

stop_backend() {
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  [ -n "${data:-}" ] && rm -rf "$data"
  return 0
}

start_backend() {
  local name=$1 port=$2
  data=$(mktemp -d "/tmp/kavix-$name-bench.XXXXXX")
  chmod 755 "$data"  # the database server runs as its own user and must reach its folder
  url=http://127.0.0.1:$port
  pid=""
  trap stop_backend EXIT
  "$bin" --data-dir "$data" --keys-file "$data/keys.json" --port "$port" >"$data/backend.log" 2>&1 &
  pid=$!
  for _ in $(seq 1 300); do curl -fsS "$url/auth/v1/health" >/dev/null 2>&1 && break; sleep 0.1; done
  curl -fsS "$url/auth/v1/health" >/dev/null || { echo "backend did not start"; tail -20 "$data/backend.log"; exit 1; }
}
