#!/usr/bin/env bash
# tessaro-qr as scripts call it, timed as whole processes with hyperfine:
#   1. start-up: --help, --version, matrix and encode, each paired with `qrencode -o x.png` in
#      the same run (the ratio to qrencode is printed);
#   2. decode of 100 pictures: one call of tessaro-qr decode, against 100 calls of zbarimg and
#      100 calls of tessaro-qr decode;
#   3. batch: 1,000 URLs from a CSV to JPEG files.
#   TESSARO_QR   the program (default: tessaro-qr beside this script, or in build-bench/bin, build/bin)
#   BENCH_RUNS   hyperfine runs for the start-up figures (default 200)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
qr="${TESSARO_QR:-}"
for candidate in "$here/tessaro-qr" "$here/../../build-bench/bin/tessaro-qr" "$here/../../build/bin/tessaro-qr"; do
  [ -n "$qr" ] && break
  [ -x "$candidate" ] && qr="$candidate"
done
[ -x "$qr" ] || { echo "bench_cli: tessaro-qr not found (set TESSARO_QR)" >&2; exit 2; }
for tool in hyperfine qrencode zbarimg; do
  command -v "$tool" >/dev/null || { echo "bench_cli: $tool is missing (scripts/install-deps.sh --bench)" >&2; exit 2; }
done
runs="${BENCH_RUNS:-200}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
url="https://tessaro.app/articles/2024/qr-codes?utm_source=bench"

echo "== start-up (whole processes; ratio = tessaro-qr / qrencode, same run)"
startup() {  # name, command...
  local name="$1"; shift
  hyperfine -N --style none --warmup 10 --runs "$runs" --export-json "$work/s.json" \
    "qrencode -o $work/x.png $url" "$*" >/dev/null
  /usr/bin/python3 - "$work/s.json" "$name" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
base, mine = r[0], r[1]
print(f"{sys.argv[2]:<10} {mine['median']*1000:7.2f} ms   qrencode {base['median']*1000:6.2f} ms   ratio {mine['median']/base['median']:5.2f}")
PY
}
startup "--help" "$qr" --help
startup "--version" "$qr" --version
startup "matrix" "$qr" matrix --version 7 --level L "$url"
startup "encode" "$qr" encode -o "$work/e.jpg" "$url"

echo "== decode of 100 pictures"
{ for i in $(seq 1 100); do echo "$url&n=$i,p$i.jpg"; done; } >"$work/pictures.csv"
"$qr" batch "$work/pictures.csv" --out "$work/pictures" >/dev/null
cat >"$work/each.sh" <<SH
for f in "$work"/pictures/*.jpg; do "\$@" "\$f" >/dev/null; done
SH
hyperfine -N --style basic --warmup 1 --runs 5 \
  -n "tessaro-qr decode (100 files, one call)" "$qr decode $(echo "$work"/pictures/*.jpg)" \
  -n "zbarimg (100 calls)" \
  "sh $work/each.sh zbarimg -q --raw" \
  -n "tessaro-qr decode (100 calls)" "sh $work/each.sh $qr decode" 2>&1 | grep -E "Benchmark|Time|±|faster" || true

echo "== batch of 1,000 URLs to JPEG (goal: under 2 s on 2 cores)"
{ echo "text,file"; for i in $(seq 1 1000); do echo "$url&n=$i,u$i.jpg"; done; } >"$work/urls.csv"
hyperfine -N --style basic --warmup 1 --runs 5 --prepare "rm -rf $work/out" \
  "$qr batch $work/urls.csv --out $work/out" 2>&1 | grep -E "Benchmark|Time|Range" || true
