#!/usr/bin/env bash
# REST read of one row by key under row rules: requests per second through /rest/v1 (wrk, 64
# connections) against the same transaction run directly through libpq (pgbench, 64 clients).
# Usage: bench/backend/rest.sh [BACKEND_BINARY] [SECONDS]
# Starts its own backend on a fresh data folder on 127.0.0.1:54471 and stops it at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=${1:-build/backend/kavix-backend}
seconds=${2:-10}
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
user=$(json 'console.log(JSON.parse(process.argv[1]).user.id)' "$session")
org=$(curl -fsS -X POST "$url/rest/v1/rpc/create_organization" -H "apikey: $anon" -H "authorization: Bearer $token" \
  -H 'content-type: application/json' \
  -d "{\"p_legal_name\":\"Banco de Pruebas S.L.\",\"p_trade_name\":\"Banco\",\"p_slug\":\"bench-$RANDOM$RANDOM\",\"p_tax_id\":null,\"p_timezone\":\"Europe/Madrid\",\"p_contact_email\":null,\"p_contact_phone\":null,\"p_country\":null}" | tr -d '"')

target="$url/rest/v1/organizations?select=*&id=eq.$org"
curl -fsS "$target" -H "apikey: $anon" -H "authorization: Bearer $token" | grep -q "$org" || { echo "the row is not readable"; exit 1; }

lua=$data/headers.lua
cat >"$lua" <<LUA
wrk.headers["apikey"] = "$anon"
wrk.headers["authorization"] = "Bearer $token"
wrk.headers["accept-profile"] = "public"
LUA
echo "== REST: GET /rest/v1/organizations?select=*&id=eq.<id>, 64 connections, ${seconds}s"
rest=$(wrk -t4 -c64 -d"${seconds}s" -s "$lua" "$target" | tee /dev/stderr | awk '/Requests\/sec/ {print $2}')

# The database the backend runs on: its socket and port from the cluster's postmaster.pid.
pm=$data/pgdata/postmaster.pid
[ -f "$pm" ] || { echo "no local cluster under $data/pgdata (is --database-url in use?)"; exit 1; }
pgport=$(sed -n 4p "$pm")
sock=$(sed -n 5p "$pm")
as_pg=(); [ "$(id -u)" -eq 0 ] && as_pg=(runuser -u postgres --)
dbname=$("${as_pg[@]}" psql -h "$sock" -p "$pgport" -d postgres -Atc \
  "select datname from pg_database where datname not in ('postgres','template0','template1') order by oid limit 1")
dbname=${dbname:-postgres}
claims="{\"sub\":\"$user\",\"role\":\"authenticated\",\"aud\":\"authenticated\"}"
sql=$data/read.sql
cat >"$sql" <<SQL
BEGIN READ ONLY;
SET LOCAL ROLE authenticated;
SELECT set_config('request.jwt.claims', '$claims', true), set_config('request.jwt.claim.sub', '$user', true), set_config('request.jwt.claim.role', 'authenticated', true);
SELECT coalesce(json_agg(_r), '[]')::text FROM (SELECT t0.* FROM public.organizations t0 WHERE t0.id = '$org') _r;
COMMIT;
SQL
chmod a+r "$sql"
echo "== direct: the same transaction through libpq (pgbench), 64 clients, ${seconds}s"
direct=$("${as_pg[@]}" pgbench -n -M extended -c 64 -j 4 -T "$seconds" -f "$sql" -h "$sock" -p "$pgport" "$dbname" \
  | tee /dev/stderr | awk '/^tps = / {print $3}')
echo
echo "REST   requests/s: $rest"
echo "direct requests/s: $direct"
node -e 'const [r,d]=process.argv.slice(1).map(Number); console.log(`ratio: ${(r/d).toFixed(2)} (goal at least 0.50)`)' "$rest" "$direct"
