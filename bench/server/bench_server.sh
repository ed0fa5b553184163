#!/usr/bin/env bash
# Load test of tessaro-server's shortening on loopback with wrk:
#   1. POST /shorten with a new URL per request (each one a committed SQLite row),
#   2. GET /s/<code> over the stored codes (301 redirects),
# then checks that nothing was lost: every successful POST is a row, every row redirects to
# its URL. Prints a table of requests per second and latency percentiles.
#   TESSARO_SERVER  the program (default: tessaro-server beside this script, or in build-bench/bin)
#   BENCH_SECONDS   length of each wrk run (default 10)
#   BENCH_CONNECTIONS, BENCH_THREADS  wrk's -c and -t (default 32 and 2)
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

work="$(mktemp -d)"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_server() {
  "$server" --listen 127.0.0.1:0 --db "$work/links.db" >"$work/server.out" 2>"$work/server.err" &
  server_pid=$!
  for _ in $(seq 100); do
    grep -q '^listening on ' "$work/server.out" 2>/dev/null && break
    sleep 0.05
  done
  port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/server.out")"
  [ -n "$port" ] || { echo "bench_server: server did not start: $(cat "$work/server.err")" >&2; exit 1; }
}

stop_server() {
  kill -TERM "$server_pid"
  wait "$server_pid" || { echo "bench_server: server did not stop cleanly" >&2; exit 1; }
  server_pid=""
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
-- Every code handed out is written down, to be checked against the database afterwards.
response = function(status, headers, body)
  if status == expected then ok = ok + 1 else bad = bad + 1 end
  local code = body and body:match("\\/s\\/([0-9A-Za-z]+)\"}$")
  if code then
    returned = returned or io.open(os.getenv("BENCH_WORK") .. "/returned-" .. id .. ".txt", "w")
    returned:write(code, "\n")
    returned:flush()
  end
end
request = function()
  n = n + 1
  return wrk.format("POST", "/shorten", {["Content-Type"] = "application/x-www-form-urlencoded"},
    "url=https%3A%2F%2Fbench.example%2Fpage%2F" .. id .. "-" .. n .. "%3Fq%3D%4E2D%6587")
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

run_wrk() {  # script, label
  wrk -t"$threads" -c"$connections" -d"${seconds}s" --latency -s "$work/$1" "http://127.0.0.1:$port" \
    >"$work/$2.txt" 2>&1
  grep '^RESULT' "$work/$2.txt" | sed 's/^RESULT //'
}
field() { echo "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"; }

start_server
post="$(run_wrk post.lua post)"

# Every code the service handed out, and a check that each one redirects to its URL.
"$py" - "$work/links.db" "$work/codes.txt" <<'PY'
import sqlite3, sys
rows = sqlite3.connect(sys.argv[1]).execute("SELECT code FROM links").fetchall()
open(sys.argv[2], "w").write("".join(r[0] + "\n" for r in rows))
PY
get="$(run_wrk get.lua get)"
stop_server

verify="$("$py" - "$work/links.db" "$server" "$work" <<'PY'
import glob, http.client, sqlite3, subprocess, sys
rows = sqlite3.connect(sys.argv[1]).execute("SELECT code, url FROM links").fetchall()
stored = {code for code, _ in rows}
returned = [line.strip() for f in glob.glob(sys.argv[3] + "/returned-*.txt") for line in open(f)]
missing = sum(1 for code in returned if code not in stored)
p = subprocess.Popen([sys.argv[2], "--listen", "127.0.0.1:0", "--db", sys.argv[1]],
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

rows="$(field "$verify" rows)"
echo "tessaro-server on 127.0.0.1, wrk -t$threads -c$connections -d${seconds}s, $(nproc) cores"
printf '| %-20s | %10s | %9s | %9s | %9s | %9s | %6s |\n' "request" "req/s" "p50 ms" "p99 ms" "max ms" "ok" "failed"
printf '|%s|\n' "----------------------|------------|-----------|-----------|-----------|-----------|--------"
for row in "POST /shorten:$post" "GET /s/<code> (301):$get"; do
  label="${row%%:*}"; r="${row#*:}"
  printf '| %-20s | %10s | %9s | %9s | %9s | %9s | %6s |\n' "$label" "$(field "$r" rps)" "$(field "$r" p50_ms)" \
    "$(field "$r" p99_ms)" "$(field "$r" max_ms)" "$(field "$r" ok)" "$(( $(field "$r" bad) + $(field "$r" errors) ))"
done
echo "codes returned: $(field "$verify" returned), of them not stored: $(field "$verify" missing);" \
  "stored rows: $rows (the rest were in flight when wrk stopped); rows not redirecting to their URL: $(field "$verify" wrong)"
if [ "$(field "$verify" returned)" != "$(field "$post" ok)" ] || [ "$(field "$verify" missing)" != 0 ] ||
   [ "$rows" -lt "$(field "$post" ok)" ] || [ "$(field "$verify" wrong)" != 0 ] ||
   [ "$(field "$post" bad)" != 0 ] || [ "$(field "$get" bad)" != 0 ]; then
  echo "bench_server: LOST OR WRONG LINKS" >&2
  exit 1
fi
