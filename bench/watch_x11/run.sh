#!/usr/bin/env bash
# Measures hl-watch-x11 on a headless X desktop: Xvfb, openbox, two xterms, a real
# hl-server --testing (SQLite storage, temporary per-user directories) and the watcher with its
# defaults (poll 1 s). For DURATION seconds (default 600) the focus moves between the two
# windows every 2 s; after each switch the script polls the server until the new window is its
# newest event, which gives the latency of that change (from just before xdotool asks for the
# switch to the answer that shows it, so an upper bound). At the end it prints the watcher's CPU
# time as a share of one core, its peak and final resident memory, and the latency's median,
# 90th percentile and maximum.
#
#   cmake --build build -j2 --target hl-server hl-watch-x11
#   bench/watch_x11/run.sh                 # 10 minutes
#   DURATION=60 bench/watch_x11/run.sh     # a quick look
set -euo pipefail
cd "$(dirname "$0")/../.."
BIN=${BIN:-build/bin}
DURATION=${DURATION:-600}
SWITCH_EVERY=${SWITCH_EVERY:-2}

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
export XDG_STATE_HOME=$work/state XDG_CACHE_HOME=$work/cache XDG_SESSION_TYPE=x11
mkdir -p "$HOME"

# Xvfb picks a free display and writes its number to fd 3.
exec 3> "$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 2> "$work/xvfb.log" &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
openbox --sm-disable 2> "$work/openbox.log" &
pids+=($!)
for _ in $(seq 100); do xdotool get_desktop > /dev/null 2>&1 && break; sleep 0.1; done

# Two terminals; each one's window id once it is mapped.
xterm -class AlphaTerm -T alpha -geometry 60x10 -e sleep 100000 > /dev/null 2>&1 &
pids+=($!)
xterm -class BetaTerm -T beta -geometry 60x10 -e sleep 100000 > /dev/null 2>&1 &
pids+=($!)
window_id() {  # class
  local id=""
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --class "$1" 2> /dev/null | head -1 || true)
    [ -n "$id" ] && break
    sleep 0.1
  done
  echo "$id"
}
alpha=$(window_id AlphaTerm)
beta=$(window_id BetaTerm)

"$BIN/hl-server" --testing --port 0 --storage sqlite 2> "$work/server.log" &
pids+=($!)
port=""
for _ in $(seq 300); do
  port=$(grep -oE 'Listening on http://[^:]+:[0-9]+' "$work/server.log" | grep -oE '[0-9]+$' || true)
  [ -n "$port" ] && break
  sleep 0.1
done
api="http://127.0.0.1:$port/api/0"
bucket="hl-watcher-window_$(hostname)"

"$BIN/hl-watch-x11" --testing --host 127.0.0.1 --port "$port" 2> "$work/watcher.log" &
watcher=$!
pids+=($watcher)
for _ in $(seq 300); do
  curl -sf "$api/buckets/$bucket/events?limit=1" | grep -q AlphaTerm\\\|BetaTerm && break
  sleep 0.1
done

ticks() { awk '{print $14 + $15}' "/proc/$watcher/stat"; }
now_ns() { date +%s%N; }
hz=$(getconf CLK_TCK)
cpu_start=$(ticks)
t_start=$(now_ns)
: > "$work/latency"
targets=("$alpha" "$beta")
classes=(AlphaTerm BetaTerm)
n=0
while (( ($(now_ns) - t_start) / 1000000000 < DURATION )); do
  i=$(( n % 2 ))
  n=$(( n + 1 ))
  t0=$(now_ns)
  xdotool windowactivate "${targets[i]}" 2> /dev/null || true
  for _ in $(seq 500); do
    if curl -sf "$api/buckets/$bucket/events?limit=1" | grep -q "\"${classes[i]}\""; then
      echo $(( ($(now_ns) - t0) / 1000000 )) >> "$work/latency"
      break
    fi
    sleep 0.01
  done
  rest=$(( SWITCH_EVERY * 1000000000 - ($(now_ns) - t0) ))
  (( rest > 0 )) && sleep "$(awk -v ns="$rest" 'BEGIN { printf "%.3f", ns / 1e9 }')"
done
t_end=$(now_ns)
cpu_end=$(ticks)
hwm=$(awk '/VmHWM/ {print $2}' "/proc/$watcher/status")
rss=$(awk '/VmRSS/ {print $2}' "/proc/$watcher/status")

elapsed=$(awk -v a="$t_start" -v b="$t_end" 'BEGIN { printf "%.1f", (b - a) / 1e9 }')
cpu=$(awk -v t=$((cpu_end - cpu_start)) -v hz="$hz" -v s="$elapsed" \
  'BEGIN { printf "%.3f", 100 * t / hz / s }')
seen=$(wc -l < "$work/latency")
sort -n "$work/latency" > "$work/latency.sorted"
pct() { awk -v p="$1" '{ v[NR] = $1 } END { i = int(NR * p + 0.999); if (i < 1) i = 1; print v[i] }' \
  "$work/latency.sorted"; }
echo "duration ${elapsed} s, ${n} focus changes, ${seen} seen on the server"
echo "watcher CPU: $(( cpu_end - cpu_start )) ticks of 1/${hz} s = ${cpu}% of one core"
echo "watcher memory: peak RSS $(awk -v k="$hwm" 'BEGIN { printf "%.1f", k / 1024 }') MiB," \
  "at the end $(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }') MiB"
echo "latency of a focus change to the server (ms): median $(pct 0.5), p90 $(pct 0.9)," \
  "max $(pct 1.0)"
