#!/usr/bin/env bash
# Load benchmark: heartbeats per second and p99 latency of hl-server (SQLite storage, merge
# path) beside the no-op reference server (the same HTTP application answering "{}"), at 1, 4
# and 32 connections. Runs are interleaved (no-op, heartbeats, no-op, ...) and repeated; the
# table shows medians and the heartbeat/no-op ratios.
#
#   cmake --build build --target hl-server hl_load_noop && bench/load/run.sh
#   DURATION=10s REPEATS=5 CONNECTIONS="4" STORAGE=orm bench/load/run.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build}
DURATION=${DURATION:-5s}
REPEATS=${REPEATS:-3}
STORAGE=${STORAGE:-sqlite}
CONNECTIONS=${CONNECTIONS:-"1 4 32"}
HERE=bench/load
export HL_WRK_REPORT=$HERE/report.lua

for program in "$BUILD/bin/hl-server" "$BUILD/bin/hl_load_noop"; do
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

# Starts a program that logs "Listening on http://host:port/" and prints the port.
start() {
  local log=$1; shift
  "$@" 2>"$log" &
  pids+=($!)
  for _ in $(seq 1 300); do
    if grep -qo 'Listening on http://[^ ]*:[0-9]*/' "$log"; then
      grep -o 'Listening on http://[^ ]*:[0-9]*/' "$log" | head -1 | sed 's|.*:\([0-9]*\)/|\1|'
      return
    fi
    sleep 0.1
  done
  echo "did not start: $*" >&2; cat "$log" >&2; exit 1
}

server_port=$(start "$tmp/server.err" "$BUILD/bin/hl-server" --testing --storage "$STORAGE" --port 0)
noop_port=$(start "$tmp/noop.err" "$BUILD/bin/hl_load_noop" 0)
for t in 0 1; do
  curl -sf -o /dev/null -H 'Content-Type: application/json' \
    -d '{"type": "currentwindow", "client": "load", "hostname": "bench"}' \
    "http://127.0.0.1:$server_port/api/0/buckets/load-$t"
done

# run <script> <port> <connections>: prints "rps p99_ms failed"
run() {
  local threads=$(( $3 < 2 ? $3 : 2 ))
  wrk -t"$threads" -c"$3" -d"$DURATION" -s "$HERE/$1" "http://127.0.0.1:$2" |
    awk '/^RESULT/ { for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
                     print v["rps"], v["p99_ms"], v["failed"] }'
}
median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

echo "storage=$STORAGE duration=$DURATION repeats=$REPEATS $(nproc) cores"
printf '| connections | no-op req/s | heartbeats/s | ratio | no-op p99 ms | heartbeat p99 ms | p99 ratio |\n'
printf '|---:|---:|---:|---:|---:|---:|---:|\n'
failed_total=0
for c in $CONNECTIONS; do
  : >"$tmp/noop.$c"; : >"$tmp/hb.$c"
  for r in $(seq 1 "$REPEATS"); do
    if (( r % 2 )); then
      run noop.lua "$noop_port" "$c" >>"$tmp/noop.$c"; run heartbeat.lua "$server_port" "$c" >>"$tmp/hb.$c"
    else
      run heartbeat.lua "$server_port" "$c" >>"$tmp/hb.$c"; run noop.lua "$noop_port" "$c" >>"$tmp/noop.$c"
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
echo "failed requests: $failed_total; events in load-0 after the run: $events (merge path: one per second at most)"
