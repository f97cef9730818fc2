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
source bench/server.sh

if [[ -n ${EXPORT:-} ]]; then
  ln -s "$(realpath "$EXPORT")" "$work/export.json"  # a document generated before
else
  "$GEN" --days "$DAYS" --end 2024-12-31 > "$work/export.json"
fi
echo "export document: $(($(stat -L -c %s "$work/export.json") / 1000000)) MB"
now() { date +%s.%N; }

for storage in $STORAGES; do
  rm -rf "$work/raw.db"*
  start_server "$storage"
  idle=$(rss VmRSS)
  start=$(now)
  status=$(curl -s -o "$work/answer" -w '%{http_code}' -H 'Content-Type: application/json' \
    --data-binary "@$work/export.json" "http://127.0.0.1:$PORT/api/0/import")
  end=$(now)
  peak=$(rss VmHWM)
  rows=$(curl -sf "http://127.0.0.1:$PORT/api/0/buckets/" | python3 -c '
import json, sys, urllib.request
total = 0
for bucket in json.load(sys.stdin):
    total += json.load(urllib.request.urlopen(
        "http://127.0.0.1:'"$PORT"'/api/0/buckets/%s/events/count" % bucket))
print(total)')
  stop_server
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
