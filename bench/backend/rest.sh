#!/usr/bin/env bash
# REST read of one row by key under row rules: requests per second through /rest/v1 (wrk) against
# the same transaction sent straight to the database (pgbench), at the same concurrency.
# Usage: bench/backend/rest.sh [BACKEND_BINARY] [SECONDS] [ROUNDS]
# Environment: CONNECTIONS (64: wrk connections = pgbench clients), WARMUP (3 s per side),
# PIPELINE (1: the reference sends its transaction as one pipeline, ended by one sync, as the
# backend does; 0: one statement at a time, inside begin and commit).
# Starts its own backend on a fresh data folder on 127.0.0.1:54471 and stops it at the end.
#
# The reference is what the backend really sends for this request: the statements and bound values
# are taken from the cluster's statement log of one request (role, claims and request settings,
# read-only among them, and the query; begin and commit when the backend sent them) and replayed by
# pgbench with prepared statements, client threads = cores. Both sides get a warm-up, then run in
# turns ROUNDS times; each run prints its CPU use (backend process, all database processes, the
# load generator) and the machine's busy share. A third side, "bare", sends the same headers to
# /rest/v1/, which the backend answers without the database: the cost of the HTTP exchange and
# the token alone, beside the read that adds the trip to the database.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=${1:-build/backend/kavix-backend}
seconds=${2:-10}
rounds=${3:-3}
connections=${CONNECTIONS:-64}
warmup=${WARMUP:-3}
pipeline=${PIPELINE:-1}
cores=$(nproc)
hz=$(getconf CLK_TCK)
source bench/backend/lib.sh
start_backend rest 54471

anon=$(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1])).anon_key)' "$data/keys.json")
service=$(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1])).service_key)' "$data/keys.json")
email="bench-$RANDOM$RANDOM@example.test"
password="Bench-$(openssl rand -hex 12)-aZ9"
json() { node -e "$1" "${@:2}"; }

curl -fsS -X POST "$url/auth/v1/admin/users" -H "apikey: $service" -H "authorization: Bearer $service" \
  -H 'content-type: application/json' \
  -d "{\"email\":\"$email\",\"password\":\"$password\",\"email_confirm\":true}" >/dev/null
session=$(curl -fsS -X POST "$url/auth/v1/token?grant_type=password" -H "apikey: $anon" \
  -H 'content-type: application/json' -d "{\"email\":\"$email\",\"password\":\"$password\"}")
token=$(json 'console.log(JSON.parse(process.argv[1]).access_token)' "$session")
org=$(curl -fsS -X POST "$url/rest/v1/rpc/create_organization" -H "apikey: $anon" -H "authorization: Bearer $token" \
  -H 'content-type: application/json' \
  -d "{\"p_legal_name\":\"Banco de Pruebas S.L.\",\"p_trade_name\":\"Banco\",\"p_slug\":\"bench-$RANDOM$RANDOM\",\"p_tax_id\":null,\"p_timezone\":\"Europe/Madrid\",\"p_contact_email\":null,\"p_contact_phone\":null,\"p_country\":null}" | tr -d '"')

target="$url/rest/v1/organizations?select=*&id=eq.$org"
headers=(-H "apikey: $anon" -H "authorization: Bearer $token" -H "accept-profile: public")
curl -fsS "$target" "${headers[@]}" | grep -q "$org" || { echo "the row is not readable"; exit 1; }

# The database the backend runs on: its socket, port and postmaster from the cluster's postmaster.pid.
pm=$data/pgdata/postmaster.pid
[ -f "$pm" ] || { echo "no local cluster under $data/pgdata (is --database-url in use?)"; exit 1; }
postmaster=$(sed -n 1p "$pm")
pgport=$(sed -n 4p "$pm")
sock=$(sed -n 5p "$pm")
home=$data; [ -f "$data/cluster-home" ] && home=$(cat "$data/cluster-home")
pglog=$home/postgres.log
as_pg=(); [ "$(id -u)" -eq 0 ] && as_pg=(runuser -u postgres --)
psql_pg() { "${as_pg[@]}" psql -X -q -h "$sock" -p "$pgport" -d postgres -Atc "$1"; }
dbname=$(psql_pg "select datname from pg_database where datname not in ('postgres','template0','template1') order by oid limit 1")
dbname=${dbname:-postgres}

# What the backend sends for this request, from the statement log of a few requests in a row (the
# pool hands the same idle connection out again, and the last one surely ran with logging on).
psql_pg "alter system set log_statement = 'all'" && psql_pg "select pg_reload_conf()" >/dev/null
until [ "$(psql_pg 'show log_statement')" = all ]; do sleep 0.05; done
for _ in 1 2 3; do curl -fsS "$target" "${headers[@]}" >/dev/null; done
psql_pg "alter system reset log_statement" && psql_pg "select pg_reload_conf()" >/dev/null
sql=$data/read.sql
defines=$data/defines.txt
echo "== the transaction of one request, as the backend sent it"
node bench/backend/rest-statements.mjs "$pglog" '"public"."organizations"' "$sql" "$defines" \
  "$([ "$pipeline" = 1 ] && echo pipeline)"
chmod a+r "$sql"
define_args=()
while IFS= read -r d; do [ -n "$d" ] && define_args+=(-D "$d"); done <"$defines"

lua=$data/headers.lua
cat >"$lua" <<LUA
wrk.headers["apikey"] = "$anon"
wrk.headers["authorization"] = "Bearer $token"
wrk.headers["accept-profile"] = "public"
LUA

wrk_side() { /usr/bin/time -f '%U %S' -o "$data/client.cpu" wrk -t"$cores" -c"$connections" -d"$1s" -s "$lua" "$2" >"$3" 2>&1; }
rest_side() { wrk_side "$1" "$target" "$data/rest.txt"; }
bare_side() { wrk_side "$1" "$url/rest/v1/" "$data/bare.txt"; }
direct_side() {
  /usr/bin/time -f '%U %S' -o "$data/client.cpu" "${as_pg[@]}" pgbench -n -M prepared -c "$connections" -j "$cores" \
    -T "$1" -f "$sql" "${define_args[@]}" -h "$sock" -p "$pgport" "$dbname" >"$data/direct.txt" 2>&1
}

# Runs one side for SECONDS and prints its line; sets `rate`.
measure() {
  local side=$1 b0 p0 m0 b1 p1 m1 client out=$data/$1.txt
  b0=$(proc_ticks "$pid"); p0=$(cluster_ticks "$postmaster"); m0=$(machine_ticks)
  "${side}_side" "$seconds" || { cat "$out"; exit 1; }
  b1=$(proc_ticks "$pid"); p1=$(cluster_ticks "$postmaster"); m1=$(machine_ticks)
  if [ "$side" != direct ]; then
    rate=$(awk '/Requests\/sec/ {print $2}' "$out")
    grep -q 'Non-2xx' "$out" && { cat "$out"; echo "some requests failed"; exit 1; }
  else
    rate=$(awk '/^tps = / {print $3}' "$out")
    grep -Eq '^number of failed transactions: [1-9]' "$out" && { cat "$out"; echo "some transactions failed"; exit 1; }
  fi
  client=$(awk '{print $1 + $2}' "$data/client.cpu")
  node -e '
    const [side, rate, secs, hz, b, p, client, mb0, mt0, mb1, mt1] = process.argv.slice(1);
    const n = Number(rate) * Number(secs);
    const cores = (ticks) => (ticks / hz / secs).toFixed(1);
    const us = (ticks) => ((ticks / hz / n) * 1e6).toFixed(0);
    const busy = (100 * (mb1 - mb0) / (mt1 - mt0)).toFixed(0);
    console.log(`${side.padEnd(6)} ${Number(rate).toFixed(0).padStart(7)} req/s | CPU cores busy: backend ${cores(b)}, ` +
      `database ${cores(p)}, load generator ${(client / secs).toFixed(1)} | CPU per request: backend ${us(b)} µs, ` +
      `database ${us(p)} µs | machine busy ${busy} %`);
  ' "$side" "$rate" "$seconds" "$hz" $((b1 - b0)) $((p1 - p0)) "$client" $m0 $m1
}

echo
echo "== $connections connections/clients, $cores client threads each side, ${seconds}s per run, $rounds rounds"
echo "   (REST: GET /rest/v1/organizations?select=*&id=eq.<id>; direct: the transaction above through pgbench;"
echo "   bare: GET /rest/v1/, no database)"
rest_side "$warmup"
direct_side "$warmup"
rest_rates=()
direct_rates=()
ratios=()
for round in $(seq 1 "$rounds"); do
  echo "-- round $round"
  measure rest && r=$rate
  measure direct && d=$rate
  measure bare
  rest_rates+=("$r")
  direct_rates+=("$d")
  ratios+=("$(awk -v r="$r" -v d="$d" 'BEGIN {printf "%.3f", r / d}')")
done
echo
echo "== the last round in full"
echo "-- REST (wrk)"; cat "$data/rest.txt"
echo "-- direct (pgbench)"; cat "$data/direct.txt"
echo
spread() { printf '%s\n' "$@" | sort -g | sed -n '1p;$p' | paste -sd' ' | awk '{print $1 " .. " $2}'; }
echo "REST   requests/s: median $(median "${rest_rates[@]}") (runs $(spread "${rest_rates[@]}"))"
echo "direct requests/s: median $(median "${direct_rates[@]}") (runs $(spread "${direct_rates[@]}"))"
echo "ratio REST/direct: median $(median "${ratios[@]}") (rounds $(spread "${ratios[@]}"); goal at least 0.80)"
