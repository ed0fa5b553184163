#!/usr/bin/env bash
# Load test of tessaro-server's shortening on loopback with wrk:
#   1. POST /shorten with a new URL per request (each one a committed SQLite row, with a token),
#   2. GET /s/<code> over the stored codes (301 redirects), with click counting on and off,
#   3. the same with PostgreSQL: one instance, then two instances on the same database
#      (one wrk per instance at the same time, requests per second added up),
# then checks that nothing was lost: every successful POST is a row, every row redirects to
# its URL. Prints a table of requests per second and latency percentiles.
#   TESSARO_SERVER  the program (default: tessaro-server beside this script, or in build-bench/bin)
#   BENCH_SECONDS   length of each wrk run (default 10)
#   BENCH_CONNECTIONS, BENCH_THREADS  wrk's -c and -t (default 32 and 2)
#   BENCH_POSTGRES  0 to leave PostgreSQL out (default 1: a cluster of its own, run by nobody)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
server="${TESSARO_SERVER:-}"
for candidate in "$here/tessaro-server" "$here/../../build-bench/bin/tessaro-server" "$here/../../build/bin/tessaro-server"; do
  [ -n "$server" ] && break
  [ -x "$candidate" ] && server="$candidate"
done
[ -x "$server" ] || { echo "bench_server: tessaro-server not found (set TESSARO_SERVER)" >&2; exit 2; }
command -v wrk >/dev/null || { echo "bench_server: wrk is missing (scripts/install-deps.sh --bench)" >&2; exit 2; }
py=/usr/bin/python3
seconds="${BENCH_SECONDS:-10}"
connections="${BENCH_CONNECTIONS:-32}"
threads="${BENCH_THREADS:-2}"
with_pg="${BENCH_POSTGRES:-1}"
pgbin=/usr/lib/postgresql/15/bin

work="$(mktemp -d)"
chmod 755 "$work"
pids=()
pgdata=""
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
  [ -n "$pgdata" ] && runuser -u nobody -- "$pgbin/pg_ctl" -D "$pgdata" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# start_server NAME ARGS...: sets port_NAME and pid_NAME.
start_server() {
  local name="$1"; shift
  "$server" --listen 127.0.0.1:0 --max-client-connections 0 "$@" >"$work/$name.out" 2>"$work/$name.err" &
  local pid=$!
  pids+=("$pid")
  for _ in $(seq 200); do
    grep -q '^listening on ' "$work/$name.out" 2>/dev/null && break
    sleep 0.05
  done
  local p
  p="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/$name.out")"
  [ -n "$p" ] || { echo "bench_server: server did not start: $(cat "$work/$name.err")" >&2; exit 1; }
  printf -v "port_$name" '%s' "$p"
  printf -v "pid_$name" '%s' "$pid"
}

stop_server() {  # NAME
  local pid_var="pid_$1"
  kill -TERM "${!pid_var}"
  wait "${!pid_var}" || { echo "bench_server: server $1 did not stop cleanly" >&2; exit 1; }
}

# wrk scripts: count 2xx/3xx replies per thread and print them with the latency percentiles.
cat >"$work/common.lua" <<'LUA'
local threads = {}
function setup(thread)
  thread:set("id", #threads + 1)
  table.insert(threads, thread)
end
function init(args)
  ok = 0
  bad = 0
  prefix = args[1] or "x"
end
function response(status, headers, body)
  if status == expected then ok = ok + 1 else bad = bad + 1 end
end
function done(summary, latency, requests)
  local good, wrong = 0, 0
  for _, t in ipairs(threads) do
    good = good + t:get("ok")
    wrong = wrong + t:get("bad")
  end
  io.write(string.format("RESULT rps=%.0f p50_ms=%.2f p99_ms=%.2f max_ms=%.2f ok=%d bad=%d errors=%d\n",
    summary.requests / (summary.duration / 1e6), latency:percentile(50) / 1000,
    latency:percentile(99) / 1000, latency.max / 1000, good, wrong,
    summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.timeout))
end
LUA
cat >"$work/post.lua" <<'LUA'
dofile(os.getenv("BENCH_WORK") .. "/common.lua")
expected = 200
local n = 0
local returned
local token = io.open(os.getenv("BENCH_WORK") .. "/token.txt"):read("*l")
-- Every code handed out is written down, to be checked against the database afterwards.
response = function(status, headers, body)
  if status == expected then ok = ok + 1 else bad = bad + 1 end
  local code = body and body:match("\\/s\\/([0-9A-Za-z]+)\"}$")
  if code then
    returned = returned or io.open(os.getenv("BENCH_WORK") .. "/returned-" .. prefix .. "-" .. id .. ".txt", "w")
    returned:write(code, "\n")
    returned:flush()
  end
end
request = function()
  n = n + 1
  return wrk.format("POST", "/shorten", {["Content-Type"] = "application/x-www-form-urlencoded",
    ["Authorization"] = "Bearer " .. token},
    "url=https%3A%2F%2Fbench.example%2Fpage%2F" .. prefix .. "-" .. id .. "-" .. n .. "%3Fq%3D%E4%B8%AD%E6%96%87")
end
LUA
cat >"$work/get.lua" <<'LUA'
dofile(os.getenv("BENCH_WORK") .. "/common.lua")
expected = 301
local codes = {}
for line in io.lines(os.getenv("BENCH_WORK") .. "/codes.txt") do table.insert(codes, line) end
local i = 0
request = function()
  i = i % #codes + 1
  return wrk.format("GET", "/s/" .. codes[i])
end
LUA
export BENCH_WORK="$work"
"$server" token add bench --token-file "$work/tokens" >"$work/token.txt" 2>/dev/null

run_wrk() {  # script label port [connections] [prefix]
  wrk -t"$threads" -c"${4:-$connections}" -d"${seconds}s" --latency -s "$work/$1" "http://127.0.0.1:$3" -- "${5:-$2}" \
    >"$work/$2.txt" 2>&1
  grep '^RESULT' "$work/$2.txt" | sed 's/^RESULT //'
}
field() { echo "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"; }
# Two wrk runs at once, one per port; the fields added up (latencies: the larger).
run_wrk_pair() {  # script label port1 port2
  local half=$(( connections / 2 ))
  run_wrk "$1" "$2-a" "$3" "$half" "$2a" >"$work/$2-a.res" &
  local w1=$!
  run_wrk "$1" "$2-b" "$4" "$half" "$2b" >"$work/$2-b.res" &
  local w2=$!
  wait $w1 $w2
  local a b
  a="$(cat "$work/$2-a.res")"; b="$(cat "$work/$2-b.res")"
  "$py" - "$a" "$b" <<'PY'
import sys
a = dict(kv.split("=") for kv in sys.argv[1].split())
b = dict(kv.split("=") for kv in sys.argv[2].split())
out = {}
for k in a:
    out[k] = max(float(a[k]), float(b[k])) if k.endswith("_ms") else float(a[k]) + float(b[k])
print(" ".join(f"{k}={v:.2f}" if k.endswith("_ms") else f"{k}={v:.0f}" for k, v in out.items()))
PY
}
codes_of() {  # database -> codes.txt
  "$py" - "$1" "$work/codes.txt" <<'PY'
import sqlite3, sys
rows = sqlite3.connect(sys.argv[1]).execute("SELECT code FROM links").fetchall()
open(sys.argv[2], "w").write("".join(r[0] + "\n" for r in rows))
PY
}

rows_table=()
add_row() { rows_table+=("$1:$2"); }

# The row of the run with the median requests per second.
median_of() { printf '%s\n' "$@" | sort -t= -k2 -n | awk -v n="$#" 'NR == int((n + 1) / 2)'; }

# SQLite: creations, then redirects with click counting on and off: two servers on the same
# database, measured in turns three times each (the median counts), so that other load on
# the machine falls on both alike.
start_server lite --db "$work/links.db" --token-file "$work/tokens"
post="$(run_wrk post.lua post "$port_lite")"
add_row "SQLite POST /shorten" "$post"
codes_of "$work/links.db"
start_server plain --db "$work/links.db" --clicks off
on_runs=(); off_runs=()
for round in 1 2 3; do  # on, off; off, on; on, off
  if [ "$round" = 2 ]; then
    off_runs+=("$(run_wrk get.lua "get-off$round" "$port_plain")")
    on_runs+=("$(run_wrk get.lua "get$round" "$port_lite")")
  else
    on_runs+=("$(run_wrk get.lua "get$round" "$port_lite")")
    off_runs+=("$(run_wrk get.lua "get-off$round" "$port_plain")")
  fi
done
get="$(median_of "${on_runs[@]}")"
get_off="$(median_of "${off_runs[@]}")"
get_ok=0
for r in "${on_runs[@]}"; do get_ok=$(( get_ok + $(field "$r" ok) )); done
add_row "SQLite GET /s/ (clicks)" "$get"
add_row "SQLite GET /s/ (no clicks)" "$get_off"
stop_server lite
stop_server plain

verify="$("$py" - "$work/links.db" "$server" "$work" <<'PY'
import glob, http.client, sqlite3, subprocess, sys
rows = sqlite3.connect(sys.argv[1]).execute("SELECT code, url FROM links").fetchall()
stored = {code for code, _ in rows}
returned = [line.strip() for f in glob.glob(sys.argv[3] + "/returned-post-*.txt") for line in open(f)]
missing = sum(1 for code in returned if code not in stored)
p = subprocess.Popen([sys.argv[2], "--listen", "127.0.0.1:0", "--db", sys.argv[1], "--no-access-log", "--clicks", "off"],
                     stdout=subprocess.PIPE, text=True)
port = int(p.stdout.readline().rsplit(":", 1)[1])
conn = http.client.HTTPConnection("127.0.0.1", port)
wrong = 0
for code, url in rows:
    conn.request("GET", "/s/" + code)
    r = conn.getresponse()
    r.read()
    if r.status != 301 or r.getheader("Location") != url:
        wrong += 1
p.terminate()
p.wait()
print(f"rows={len(rows)} wrong={wrong} returned={len(returned)} missing={missing}")
PY
)"
clicks="$("$server" links stats --db "$work/links.db" | sed -n 's/^clicks\t//p')"

if [ "$with_pg" = 1 ]; then
  [ -x "$pgbin/initdb" ] || { echo "bench_server: PostgreSQL is missing (scripts/install-deps.sh --test)" >&2; exit 2; }
  pgdir="$work/pg"
  mkdir -p "$pgdir"
  chown nobody "$pgdir"
  pgdata="$pgdir/data"
  runuser -u nobody -- "$pgbin/initdb" -D "$pgdata" -A trust -U tessaro -E UTF8 --locale=C >/dev/null
  runuser -u nobody -- "$pgbin/pg_ctl" -D "$pgdata" -l "$pgdir/log" -w \
    -o "-k $pgdir -c listen_addresses='' -c max_connections=100" start >/dev/null
  uri="postgresql:///postgres?host=$pgdir&user=tessaro"
  start_server pg1 --db "$uri" --token-file "$work/tokens"
  pg_post1="$(run_wrk post.lua pg-post1 "$port_pg1")"
  add_row "PostgreSQL POST, 1 instance" "$pg_post1"
  "$server" links list --db "$uri" --limit 100000 2>/dev/null | cut -f1 >"$work/codes.txt"
  pg_get1="$(run_wrk get.lua pg-get1 "$port_pg1")"
  add_row "PostgreSQL GET, 1 instance" "$pg_get1"
  start_server pg2 --db "$uri" --token-file "$work/tokens"
  pg_post2="$(run_wrk_pair post.lua pg-post2 "$port_pg1" "$port_pg2")"
  add_row "PostgreSQL POST, 2 instances" "$pg_post2"
  pg_get2="$(run_wrk_pair get.lua pg-get2 "$port_pg1" "$port_pg2")"
  add_row "PostgreSQL GET, 2 instances" "$pg_get2"
  stop_server pg1
  stop_server pg2
fi

rows="$(field "$verify" rows)"
echo "tessaro-server on 127.0.0.1, wrk -t$threads -c$connections -d${seconds}s (two instances: -c$((connections / 2)) each), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '| %-30s | %10s | %9s | %9s | %9s | %9s | %6s |\n' "request" "req/s" "p50 ms" "p99 ms" "max ms" "ok" "failed"
printf '|%s|\n' "--------------------------------|------------|-----------|-----------|-----------|-----------|--------"
failed_any=0
for row in "${rows_table[@]}"; do
  label="${row%%:*}"; r="${row#*:}"
  failed=$(( $(field "$r" bad) + $(field "$r" errors) ))
  [ "$failed" = 0 ] || failed_any=1
  printf '| %-30s | %10s | %9s | %9s | %9s | %9s | %6s |\n' "$label" "$(field "$r" rps)" "$(field "$r" p50_ms)" \
    "$(field "$r" p99_ms)" "$(field "$r" max_ms)" "$(field "$r" ok)" "$failed"
done
on="$(field "$get" rps)"; off="$(field "$get_off" rps)"
echo "redirects/s in turns, clicks on: $(for r in "${on_runs[@]}"; do printf '%s ' "$(field "$r" rps)"; done)" \
  "off: $(for r in "${off_runs[@]}"; do printf '%s ' "$(field "$r" rps)"; done)"
echo "click counting: $(awk -v on="$on" -v off="$off" 'BEGIN { printf "%.1f", (off - on) * 100 / off }') % fewer redirects/s than without;" \
  "clicks stored after the stop: $clicks for $get_ok redirects wrk saw answered (it does not count those in flight at its end)"
if [ "$with_pg" = 1 ]; then
  echo "PostgreSQL, two instances vs one: redirects x$(awk -v a="$(field "$pg_get2" rps)" -v b="$(field "$pg_get1" rps)" 'BEGIN { printf "%.2f", a / b }')," \
    "creations x$(awk -v a="$(field "$pg_post2" rps)" -v b="$(field "$pg_post1" rps)" 'BEGIN { printf "%.2f", a / b }')"
fi
echo "codes returned: $(field "$verify" returned), of them not stored: $(field "$verify" missing);" \
  "stored rows: $rows (the rest were in flight when wrk stopped); rows not redirecting to their URL: $(field "$verify" wrong)"
if [ "$(field "$verify" returned)" != "$(field "$post" ok)" ] || [ "$(field "$verify" missing)" != 0 ] ||
   [ "$rows" -lt "$(field "$post" ok)" ] || [ "$(field "$verify" wrong)" != 0 ] || [ "$failed_any" != 0 ] ||
   [ "$clicks" -lt "$get_ok" ]; then
  echo "bench_server: LOST OR WRONG LINKS, FAILED REQUESTS OR LOST CLICKS" >&2
  exit 1
fi
