# Shared by the benchmark scripts that drive a real hl-server: a scratch directory ($work),
# removed on exit with the server stopped, and a server started on $SERVER and $PORT in
# temporary per-user directories under it.
#   source bench/server.sh
#   start_server sqlite        # sets $pid; returns once /api/0/info answers
#   echo "$(rss VmRSS) MB"      # the server's resident size (or VmHWM, its peak)
#   stop_server
work=$(mktemp -d)
pid=

stop_server() {
  if [[ -n $pid ]]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  pid=
}
trap 'stop_server; rm -rf "$work"' EXIT

# Starts a server with fresh per-user directories and the given storage method.
start_server() {
  rm -rf "$work/home" "$work/data" "$work/config" "$work/cache" "$work/state"
  HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config \
    XDG_CACHE_HOME=$work/cache XDG_STATE_HOME=$work/state \
    "$SERVER" --port "$PORT" --storage "$1" 2> "$work/server.log" &
  pid=$!
  for _ in $(seq 100); do
    curl -sf "http://127.0.0.1:$PORT/api/0/info" > /dev/null && return 0
    sleep 0.2
  done
  echo "hl-server did not answer on port $PORT (log: $work/server.log)" >&2
  return 1
}

# A field of the server's /proc status in whole MB: VmRSS (resident) or VmHWM (peak).
rss() { awk -v k="$1:" '$1 == k { printf "%.0f", $2 / 1024 }' "/proc/$pid/status"; }
