#!/usr/bin/env bash
# Import of a generated export through the HTTP API, beside a raw SQLite insert of the same rows
# in the same run: for each storage method, starts hl-server (temporary per-user directories),
# posts the document, and prints the import's time, its rate, the raw insert's rate of the same
# rows into the same layout (hl-import-raw), their ratio and the server's peak resident size.
#   cmake --build build -j2 --target hl-server hl-gen-data hl-import-raw
#   bench/import/run.sh                                   # DAYS=365, STORAGES="sqlite orm"
#   SERVER=/path/to/other/hl-server DAYS=60 bench/import/run.sh
#   EXPORT=year.json bench/import/run.sh                  # a document made by hl-gen-data
set -euo pipefail
cd "$(dirname "$0")/../.."
SERVER=${SERVER:-build/bin/hl-server}
GEN=${GEN:-build/bin/hl-gen-data}
RAW=${RAW:-build/bin/hl-import-raw}
DAYS=${DAYS:-365}
STORAGES=${STORAGES:-sqlite orm}
PORT=${PORT:-5791}
work=$(mktemp -d)
pid=
cleanup() {
  if [[ -n $pid ]]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

if [[ -n ${EXPORT:-} ]]; then
  ln -s "$(realpath "$EXPORT")" "$work/export.json"  # a document generated before
else
  "$GEN" --days "$DAYS" --end 2024-12-31 > "$work/export.json"
fi
echo "export document: $(($(stat -L -c %s "$work/export.json") / 1000000)) MB"
now() { date +%s.%N; }

for storage in $STORAGES; do
  rm -rf "$work/home" "$work/data" "$work/config" "$work/cache" "$work/state" "$work/raw.db"*
  HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config \
    XDG_CACHE_HOME=$work/cache XDG_STATE_HOME=$work/state \
    "$SERVER" --port "$PORT" --storage "$storage" 2> "$work/server.log" &
  pid=$!
  for _ in $(seq 100); do
    curl -sf "http://127.0.0.1:$PORT/api/0/info" > /dev/null && break
    sleep 0.2
  done
  idle=$(awk '$1 == "VmRSS:" { print int($2 / 1024) }' "/proc/$pid/status")
  start=$(now)
  status=$(curl -s -o "$work/answer" -w '%{http_code}' -H 'Content-Type: application/json' \
    --data-binary "@$work/export.json" "http://127.0.0.1:$PORT/api/0/import")
  end=$(now)
  peak=$(awk '$1 == "VmHWM:" { print int($2 / 1024) }' "/proc/$pid/status")
  rows=$(curl -sf "http://127.0.0.1:$PORT/api/0/buckets/" | python3 -c '
import json, sys, urllib.request
total = 0
for bucket in json.load(sys.stdin):
    total += json.load(urllib.request.urlopen(
        "http://127.0.0.1:'"$PORT"'/api/0/buckets/%s/events/count" % bucket))
print(total)')
  kill "$pid"; wait "$pid" 2>/dev/null || true; pid=
  read -r raw_rows raw_seconds raw_rate < <("$RAW" "$storage" "$work/export.json" "$work/raw.db")
  python3 - "$storage" "$status" "$rows" "$start" "$end" "$raw_rows" "$raw_seconds" "$raw_rate" \
    "$idle" "$peak" <<'PY'
import sys
storage, status, rows, start, end, raw_rows, raw_seconds, raw_rate, idle, peak = sys.argv[1:]
seconds = float(end) - float(start)
rate = int(rows) / seconds if status == "200" else 0
print(f"{storage}: HTTP {status}, {int(rows):,} events in {seconds:.1f} s = {rate:,.0f} events/s; "
      f"raw insert of {int(raw_rows):,} rows {float(raw_seconds):.1f} s = {float(raw_rate):,.0f} rows/s; "
      f"ratio {rate / float(raw_rate):.2f}; server resident idle {idle} MB, peak {peak} MB")
PY
done
