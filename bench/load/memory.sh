#!/usr/bin/env bash
# Resident memory of hl-server around large requests: starts the server (SQLite storage,
# temporary per-user directories), imports DAYS days of generated activity, then exports
# everything and runs a query over all of it; prints the resident size (VmRSS) at each step,
# the peak (VmHWM) and the size 10 s after the last request.
#   cmake --build build -j2 --target hl-server hl-gen-data
#   bench/load/memory.sh                      # DAYS=150 (about 180 MB of export)
#   SERVER=/path/to/other/hl-server DAYS=30 bench/load/memory.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
SERVER=${SERVER:-build/bin/hl-server}
GEN=${GEN:-build/bin/hl-gen-data}
DAYS=${DAYS:-150}
PORT=${PORT:-5790}
source bench/server.sh

"$GEN" --days "$DAYS" --end 2026-12-01 > "$work/export.json"
echo "export document: $(($(stat -c %s "$work/export.json") / 1000000)) MB"

start_server sqlite
echo "idle after start: $(rss VmRSS) MB"

curl -sf -o /dev/null -H 'Content-Type: application/json' --data-binary "@$work/export.json" \
  "http://127.0.0.1:$PORT/api/0/import"
echo "after the import: $(rss VmRSS) MB"
sleep 10
echo "10 s after the import: $(rss VmRSS) MB"

curl -sf -o /dev/null "http://127.0.0.1:$PORT/api/0/export"
echo "after the export: $(rss VmRSS) MB"
period="2026-01-01T00:00:00+00:00/2026-12-02T00:00:00+00:00"
curl -sf -o /dev/null -H 'Content-Type: application/json' \
  --data "{\"query\": [\"RETURN = query_bucket(find_bucket('hl-watcher-window_'));\"], \"timeperiods\": [\"$period\"]}" \
  "http://127.0.0.1:$PORT/api/0/query/"
echo "after the query: $(rss VmRSS) MB"
sleep 10
echo "10 s after the query: $(rss VmRSS) MB"
echo "peak: $(rss VmHWM) MB"
