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
work=$(mktemp -d)
pid=
cleanup() {
  if [[ -n $pid ]]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

rss() { awk -v k="$1:" '$1 == k { printf "%.0f MB", $2 / 1024 }' "/proc/$pid/status"; }

"$GEN" --days "$DAYS" --end 2026-12-01 > "$work/export.json"
echo "export document: $(($(stat -c %s "$work/export.json") / 1000000)) MB"

HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config \
  XDG_CACHE_HOME=$work/cache XDG_STATE_HOME=$work/state \
  "$SERVER" --port "$PORT" --storage sqlite 2> "$work/server.log" &
pid=$!
for _ in $(seq 100); do
  curl -sf "http://127.0.0.1:$PORT/api/0/info" > /dev/null && break
  sleep 0.2
done
echo "idle after start: $(rss VmRSS)"

curl -sf -o /dev/null -H 'Content-Type: application/json' --data-binary "@$work/export.json" \
  "http://127.0.0.1:$PORT/api/0/import"
echo "after the import: $(rss VmRSS)"
sleep 10
echo "10 s after the import: $(rss VmRSS)"

curl -sf -o /dev/null "http://127.0.0.1:$PORT/api/0/export"
echo "after the export: $(rss VmRSS)"
period="2026-01-01T00:00:00+00:00/2026-12-02T00:00:00+00:00"
curl -sf -o /dev/null -H 'Content-Type: application/json' \
  --data "{\"query\": [\"RETURN = query_bucket(find_bucket('hl-watcher-window_'));\"], \"timeperiods\": [\"$period\"]}" \
  "http://127.0.0.1:$PORT/api/0/query/"
echo "after the query: $(rss VmRSS)"
sleep 10
echo "10 s after the query: $(rss VmRSS)"
echo "peak: $(rss VmHWM)"
