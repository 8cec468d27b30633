#!/usr/bin/env bash
# The cost of refusing the tokens of ended login sessions: REST reads of one row per second with a
# signed-in user's token (wrk, 64 connections), on a baseline backend and on this one, each after
# 10,000 other login sessions of the user ended (this one then holds them in memory and checks every
# token against them). Both run in one go, one after the other, on fresh data folders.
# Usage: bench/backend/ended-sessions.sh BASELINE_BINARY [BINARY] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
base=${1:?usage: bench/backend/ended-sessions.sh BASELINE_BINARY [BINARY] [SECONDS]}
new=${2:-build/backend/kavix-backend}
seconds=${3:-10}
ended=10000
source bench/backend/lib.sh
json() { node -e "$1" "${@:2}"; }

# Starts `bin` on PORT, ends $ended sessions, reads with wrk; prints "<requests per second>".
measure() {
  local port=$1 checks=$2
  start_backend ended-sessions "$port"
  local anon service email password session token user sid org pm sock pgport
  anon=$(json 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1])).anon_key)' "$data/keys.json")
  service=$(json 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1])).service_key)' "$data/keys.json")
  email="bench-$RANDOM$RANDOM@example.test"
  password="Bench-$(openssl rand -hex 12)-aZ9"
  curl -fsS -X POST "$url/auth/v1/admin/users" -H "apikey: $service" -H "authorization: Bearer $service" \
    -H 'content-type: application/json' \
    -d "{\"email\":\"$email\",\"password\":\"$password\",\"email_confirm\":true}" >/dev/null
  session=$(curl -fsS -X POST "$url/auth/v1/token?grant_type=password" -H "apikey: $anon" \
    -H 'content-type: application/json' -d "{\"email\":\"$email\",\"password\":\"$password\"}")
  token=$(json 'console.log(JSON.parse(process.argv[1]).access_token)' "$session")
  user=$(json 'console.log(JSON.parse(process.argv[1]).user.id)' "$session")
  sid=$(json 'const t=JSON.parse(process.argv[1]).access_token; console.log(JSON.parse(Buffer.from(t.split(".")[1],"base64url")).session_id)' "$session")
  org=$(curl -fsS -X POST "$url/rest/v1/rpc/create_organization" -H "apikey: $anon" -H "authorization: Bearer $token" \
    -H 'content-type: application/json' \
    -d "{\"p_legal_name\":\"Banco de Pruebas S.L.\",\"p_trade_name\":\"Banco\",\"p_slug\":\"bench-$RANDOM$RANDOM\",\"p_tax_id\":null,\"p_timezone\":\"Europe/Madrid\",\"p_contact_email\":null,\"p_contact_phone\":null,\"p_country\":null}" | tr -d '"')

  # The other sessions are made and ended in the database, as an administrator would end them.
  pm=$(cat "$data/cluster-home" 2>/dev/null || echo "$data")/pgdata/postmaster.pid
  pgport=$(sed -n 4p "$pm"); sock=$(sed -n 5p "$pm")
  local last
  last=$(psql -h "$sock" -p "$pgport" -U postgres -d postgres -Atq -v ON_ERROR_STOP=1 -c \
    "insert into auth.sessions (user_id) select '$user' from generate_series(1, $ended);" -c \
    "with gone as (delete from auth.sessions where user_id = '$user' and id <> '$sid' returning id) select max(id::text) from gone;")
  if [ "$checks" = yes ]; then
    # Wait until the backend refuses a token of the last ended session: all of them are in memory.
    local forged
    forged=$(json '
      const c=require("crypto"),k=JSON.parse(require("fs").readFileSync(process.argv[1]));
      const b=(o)=>Buffer.from(JSON.stringify(o)).toString("base64url");
      const h=b({alg:"HS256",typ:"JWT"}),p=b({sub:process.argv[2],role:"authenticated",aud:"authenticated",
        session_id:process.argv[3],exp:Math.floor(Date.now()/1000)+600});
      console.log(h+"."+p+"."+c.createHmac("sha256",k.jwt_secret).update(h+"."+p).digest("base64url"));' \
      "$data/keys.json" "$user" "$last")
    for _ in $(seq 1 300); do
      [ "$(curl -s -o /dev/null -w '%{http_code}' "$url/rest/v1/organizations?select=id" -H "apikey: $anon" \
        -H "authorization: Bearer $forged")" = 401 ] && break
      sleep 0.1
    done
  fi

  local target="$url/rest/v1/organizations?select=*&id=eq.$org" lua=$data/headers.lua
  curl -fsS "$target" -H "apikey: $anon" -H "authorization: Bearer $token" | grep -q "$org" || { echo "the row is not readable"; exit 1; }
  cat >"$lua" <<LUA
wrk.headers["apikey"] = "$anon"
wrk.headers["authorization"] = "Bearer $token"
LUA
  wrk -t4 -c64 -d"${seconds}s" -s "$lua" "$target" >"$data/wrk.txt"
  awk '/Requests\/sec/ {print $2}' "$data/wrk.txt"
  stop_backend
}

bin=$base
baseline=$(measure 55056 no)
bin=$new
checked=$(measure 55057 yes)
echo "== REST reads per second, ${seconds}s, 64 connections, after $ended ended sessions"
echo "baseline (no ended-session check): $baseline"
echo "this backend (check in memory):    $checked"
