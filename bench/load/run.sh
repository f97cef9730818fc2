#!/usr/bin/env bash
# Load benchmark of hl-server over keep-alive connections (wrk), at 1, 4 and 32 connections:
# 1. heartbeats per second and p99 latency (SQLite storage, merge path) beside the no-op
#    reference server (the same HTTP application answering "{}"), with heartbeat/no-op ratios;
# 2. range reads: GET of a bucket's events for a random hour, and for a random day, of a week
#    of generated window activity (hl-gen-data, about 6,000 window events a day) imported
#    beforehand.
# Runs are interleaved (no-op, heartbeats, no-op, ...) and repeated; tables show medians.
#
#   cmake --build build --target hl-server hl_load_noop hl-gen-data && bench/load/run.sh
#   DURATION=10s REPEATS=5 CONNECTIONS="4" STORAGE=orm PARTS=heartbeat bench/load/run.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build}
DURATION=${DURATION:-5s}
REPEATS=${REPEATS:-3}
STORAGE=${STORAGE:-sqlite}
CONNECTIONS=${CONNECTIONS:-"1 4 32"}
PARTS=${PARTS:-"heartbeat range"}
RANGE_DAYS=7
RANGE_END=2024-02-01
HERE=bench/load
export HL_WRK_REPORT=$HERE/report.lua

for program in "$BUILD/bin/hl-server" "$BUILD/bin/hl_load_noop" "$BUILD/bin/hl-gen-data"; do
  [ -x "$program" ] || { echo "missing $program: build it first" >&2; exit 1; }
done
command -v wrk >/dev/null || { echo "wrk is missing: run scripts/bootstrap.sh" >&2; exit 1; }

tmp=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
export HOME=$tmp/home XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config \
  XDG_CACHE_HOME=$tmp/cache XDG_STATE_HOME=$tmp/state
mkdir -p "$HOME"

# start <name> <program> [args...]: starts the program in the background, waits until its
# standard error says "Listening on http://host:port/" and sets <name>_port to the port.
start() {
  local name=$1 log=$tmp/$1.err port=""; shift
  "$@" >/dev/null 2>"$log" &
  pids+=($!)
  for _ in $(seq 1 300); do
    port=$(grep -o 'Listening on http://[^ ]*:[0-9]*/' "$log" | head -1 |
      sed 's|.*:\([0-9]*\)/|\1|' || true)
    if [ -n "$port" ]; then printf -v "${name}_port" '%s' "$port"; return; fi
    sleep 0.1
  done
  echo "did not start: $*" >&2; cat "$log" >&2; exit 1
}

start server "$BUILD/bin/hl-server" --storage "$STORAGE" --port 0
start noop "$BUILD/bin/hl_load_noop" 0
for t in 0 1; do
  curl -sf -o /dev/null -H 'Content-Type: application/json' \
    -d '{"type": "currentwindow", "client": "load", "hostname": "bench"}' \
    "http://127.0.0.1:$server_port/api/0/buckets/load-$t"
done

# run <script> <port> <connections>: prints "rps p99_ms failed p50_ms bytes_per_answer"
run() {
  local threads=$(( $3 < 2 ? $3 : 2 ))
  wrk -t"$threads" -c"$3" -d"$DURATION" --timeout 10s -s "$HERE/$1" "http://127.0.0.1:$2" |
    awk '/^RESULT/ { for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
                     print v["rps"], v["p99_ms"], v["failed"], v["p50_ms"], v["bytes_per_answer"] }'
}
median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

echo "storage=$STORAGE duration=$DURATION repeats=$REPEATS $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
failed_total=0

if [[ " $PARTS " == *" heartbeat "* ]]; then
  echo
  echo "Heartbeats (merge path) beside the no-op route"
  echo
  printf '| connections | no-op req/s | heartbeats/s | ratio | no-op p99 ms | heartbeat p99 ms | p99 ratio |\n'
  printf '|---:|---:|---:|---:|---:|---:|---:|\n'
  for c in $CONNECTIONS; do
    : >"$tmp/noop.$c"; : >"$tmp/hb.$c"
    for r in $(seq 1 "$REPEATS"); do
      if (( r % 2 )); then
        run heartbeat.lua "$noop_port" "$c" >>"$tmp/noop.$c"; run heartbeat.lua "$server_port" "$c" >>"$tmp/hb.$c"
      else
        run heartbeat.lua "$server_port" "$c" >>"$tmp/hb.$c"; run heartbeat.lua "$noop_port" "$c" >>"$tmp/noop.$c"
      fi
    done
    n_rps=$(cut -d' ' -f1 "$tmp/noop.$c" | median); h_rps=$(cut -d' ' -f1 "$tmp/hb.$c" | median)
    n_p99=$(cut -d' ' -f2 "$tmp/noop.$c" | median); h_p99=$(cut -d' ' -f2 "$tmp/hb.$c" | median)
    failed=$(cat "$tmp/noop.$c" "$tmp/hb.$c" | awk '{ s += $3 } END { print s + 0 }')
    failed_total=$((failed_total + failed))
    awk -v c="$c" -v nr="$n_rps" -v hr="$h_rps" -v np="$n_p99" -v hp="$h_p99" 'BEGIN {
      printf "| %d | %.0f | %.0f | %.0f%% | %.2f | %.2f | %.1fx |\n", c, nr, hr, 100 * hr / nr, np, hp, hp / np }'
  done
  events=$(curl -sf -H 'Host: localhost' "http://127.0.0.1:$server_port/api/0/buckets/load-0/events/count")
  echo
  echo "events in load-0 after the runs: $events (merge path: one per second at most)"
fi

if [[ " $PARTS " == *" range "* ]]; then
  # A week of one user's activity, imported once; reads go to its window bucket.
  "$BUILD/bin/hl-gen-data" --days "$RANGE_DAYS" --end "$(date -u -d "$RANGE_END - 1 day" +%F)" \
    --host load >"$tmp/export.json"
  curl -sf -o /dev/null -H 'Host: localhost' -H 'Content-Type: application/json' \
    --data-binary @"$tmp/export.json" "http://127.0.0.1:$server_port/api/0/import"
  export HL_RANGE_BUCKET=hl-watcher-window_load HL_RANGE_DAYS=$RANGE_DAYS
  HL_RANGE_END=$(date -u -d "$RANGE_END" +%s); export HL_RANGE_END
  stored=$(curl -sf -H 'Host: localhost' \
    "http://127.0.0.1:$server_port/api/0/buckets/$HL_RANGE_BUCKET/events/count")
  echo
  echo "Range reads of $HL_RANGE_BUCKET ($stored events over $RANGE_DAYS days)"
  echo
  printf '| span | connections | req/s | p50 ms | p99 ms | KiB per answer |\n'
  printf '|---|---:|---:|---:|---:|---:|\n'
  for span in 3600 86400; do
    export HL_RANGE_SECONDS=$span
    name=$([ "$span" = 3600 ] && echo hour || echo day)
    for c in $CONNECTIONS; do
      : >"$tmp/range.$span.$c"
      for r in $(seq 1 "$REPEATS"); do run range.lua "$server_port" "$c" >>"$tmp/range.$span.$c"; done
      rps=$(cut -d' ' -f1 "$tmp/range.$span.$c" | median)
      p99=$(cut -d' ' -f2 "$tmp/range.$span.$c" | median)
      p50=$(cut -d' ' -f4 "$tmp/range.$span.$c" | median)
      size=$(cut -d' ' -f5 "$tmp/range.$span.$c" | median)
      failed=$(awk '{ s += $3 } END { print s + 0 }' "$tmp/range.$span.$c")
      failed_total=$((failed_total + failed))
      awk -v n="$name" -v c="$c" -v r="$rps" -v p50="$p50" -v p99="$p99" -v b="$size" 'BEGIN {
        printf "| %s | %d | %.0f | %.2f | %.2f | %.0f |\n", n, c, r, p50, p99, b / 1024 }'
    done
  done
fi

echo
echo "failed requests: $failed_total"
[ "$failed_total" -eq 0 ]
