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

# CPU time (clock ticks, all threads) used so far by process PID; 0 once it is gone.
proc_ticks() {
  local s
  s=$(cat "/proc/$1/stat" 2>/dev/null) || { echo 0; return; }
  s=${s##*) }  # the name in parentheses may hold spaces; the fields after it do not
  awk '{print $12 + $13}' <<<"$s"
}

# CPU time used so far by the database cluster whose postmaster is PID: the postmaster, its live
# server processes and those that have ended (counted in the postmaster's children times). A delta
# of two readings is the cluster's CPU over that span, also for connections opened and closed in it.
cluster_ticks() {
  local pm=$1 s total child
  s=$(cat "/proc/$pm/stat") && s=${s##*) }
  total=$(awk '{print $12 + $13 + $14 + $15}' <<<"$s")
  for child in $(cat /proc/"$pm"/task/*/children 2>/dev/null); do total=$((total + $(proc_ticks "$child"))); done
  echo "$total"
}

# Busy and total CPU ticks of the whole machine so far, from /proc/stat ("busy total").
machine_ticks() { awk '/^cpu / {idle = $5 + $6; t = 0; for (i = 2; i <= 9; i++) t += $i; print t - idle, t}' /proc/stat; }

# The middle value of the numbers given (the mean of the two middle ones for an even count).
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
