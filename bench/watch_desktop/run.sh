#!/usr/bin/env bash
# Measures hl-watch-desktop in a headless desktop session against a real hl-server --testing
# (SQLite storage, temporary per-user directories), the watcher with its defaults (poll 1 s):
#   DESKTOP=x11   Xvfb, openbox, two xterms; xdotool moves the focus
#   DESKTOP=sway  headless sway (run as the throwaway user hl-sway-test, made when missing, with
#                 a private XDG_RUNTIME_DIR), two GTK windows (tests/watch_desktop/test_window.js);
#                 swaymsg moves the focus
# For DURATION seconds (default 600) the focus moves between the two windows every 2 s; after
# each switch the script polls the server until the new window is its newest event, which gives
# the latency of that change (from just before the switch is asked for to the answer that shows
# it, so an upper bound). At the end it prints the watcher's CPU time as a share of one core, its
# peak and final resident memory, and the latency's median, 90th percentile and maximum.
#
#   cmake --build build -j2 --target hl-server hl-watch-desktop
#   bench/watch_desktop/run.sh                            # X11, 10 minutes
#   DESKTOP=sway bench/watch_desktop/run.sh               # sway (as root), 10 minutes
#   DESKTOP=sway DURATION=60 bench/watch_desktop/run.sh   # a quick look
set -euo pipefail
cd "$(dirname "$0")/../.."
BIN=${BIN:-build/bin}
DESKTOP=${DESKTOP:-x11}
DURATION=${DURATION:-600}
SWITCH_EVERY=${SWITCH_EVERY:-2}
SWAY_USER=${SWAY_USER:-hl-sway-test}

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
export XDG_STATE_HOME=$work/state XDG_CACHE_HOME=$work/cache
mkdir -p "$HOME"

start_x11() {
  export XDG_SESSION_TYPE=x11
  unset WAYLAND_DISPLAY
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
  xterm -class AlphaApp -T alpha -geometry 60x10 -e sleep 100000 > /dev/null 2>&1 &
  pids+=($!)
  xterm -class BetaApp -T beta -geometry 60x10 -e sleep 100000 > /dev/null 2>&1 &
  pids+=($!)
  local class id
  targets=()
  for class in AlphaApp BetaApp; do
    id=""
    for _ in $(seq 300); do
      id=$(xdotool search --onlyvisible --class "$class" 2> /dev/null | head -1 || true)
      [ -n "$id" ] && break
      sleep 0.1
    done
    targets+=("$id")
  done
}
switch_x11() { xdotool windowactivate "${targets[$1]}" 2> /dev/null || true; }

# The command prefix that runs a program as the sway user, in a clean environment with the
# session's variables (env and setpriv exec the program, so $! is its pid).
as_sway_user() {
  user_cmd=(env -i PATH=/usr/bin:/bin HOME="$runtime/home" XDG_RUNTIME_DIR="$runtime"
    WAYLAND_DISPLAY="${WAYLAND_DISPLAY:-}" GDK_BACKEND=wayland NO_AT_BRIDGE=1
    GSETTINGS_BACKEND=memory WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1
    WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS=1
    setpriv --reuid="$SWAY_USER" --regid="$SWAY_USER" --clear-groups --)
}
start_sway() {
  id "$SWAY_USER" > /dev/null 2>&1 ||
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$SWAY_USER"
  chmod 711 "$work"
  runtime=$work/runtime
  mkdir -p "$runtime/home"
  printf 'xwayland disable\n' > "$runtime/config"
  chown -R "$SWAY_USER:" "$runtime"
  chmod 700 "$runtime" "$runtime/home"
  unset DISPLAY WAYLAND_DISPLAY
  as_sway_user
  "${user_cmd[@]}" sway -c "$runtime/config" > "$work/sway.log" 2>&1 &
  local sway=$!
  pids+=($sway)
  export XDG_SESSION_TYPE=wayland XDG_RUNTIME_DIR=$runtime
  export SWAYSOCK=$runtime/sway-ipc.$(id -u "$SWAY_USER").$sway.sock
  for _ in $(seq 200); do [ -S "$SWAYSOCK" ] && swaymsg -t get_version > /dev/null 2>&1 && break; sleep 0.1; done
  WAYLAND_DISPLAY=$(cd "$runtime" && ls wayland-* | grep -v lock | head -1)
  export WAYLAND_DISPLAY
  local app
  for app in AlphaApp BetaApp; do
    mkfifo "$runtime/$app.commands"
    chown "$SWAY_USER:" "$runtime/$app.commands"
    as_sway_user
    "${user_cmd[@]}" gjs tests/watch_desktop/test_window.js "$app" "${app%App} one" \
      "$runtime/$app.commands" > "$work/$app.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 300); do swaymsg -t get_tree | grep -q "\"app_id\": \"$app\"" && break; sleep 0.1; done
  done
}
switch_sway() { swaymsg "[app_id=\"${apps[$1]}\"] focus" > /dev/null 2>&1 || true; }

apps=(AlphaApp BetaApp)
case "$DESKTOP" in
  x11) start_x11 ;;
  sway) start_sway ;;
  *) echo "DESKTOP is x11 or sway" >&2; exit 2 ;;
esac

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

"$BIN/hl-watch-desktop" --testing --host 127.0.0.1 --port "$port" 2> "$work/watcher.log" &
watcher=$!
pids+=($watcher)
for _ in $(seq 300); do
  curl -sf "$api/buckets/$bucket/events?limit=1" | grep -q 'AlphaApp\|BetaApp' && break
  sleep 0.1
done
if ! kill -0 "$watcher" 2> /dev/null; then
  echo "the watcher did not start:" >&2
  cat "$work/watcher.log" >&2
  exit 1
fi

ticks() { awk '{print $14 + $15}' "/proc/$watcher/stat"; }
now_ns() { date +%s%N; }
hz=$(getconf CLK_TCK)
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
cpu_start=$(ticks)
t_start=$(now_ns)
: > "$work/latency"
n=0
while (( ($(now_ns) - t_start) / 1000000000 < DURATION )); do
  i=$(( n % 2 ))
  n=$(( n + 1 ))
  t0=$(now_ns)
  "switch_$DESKTOP" "$i"
  for _ in $(seq 500); do
    if curl -sf "$api/buckets/$bucket/events?limit=1" | grep -q "\"${apps[i]}\""; then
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
load_end=$(cut -d' ' -f1-3 /proc/loadavg)
hwm=$(awk '/VmHWM/ {print $2}' "/proc/$watcher/status")
rss=$(awk '/VmRSS/ {print $2}' "/proc/$watcher/status")

elapsed=$(awk -v a="$t_start" -v b="$t_end" 'BEGIN { printf "%.1f", (b - a) / 1e9 }')
cpu=$(awk -v t=$((cpu_end - cpu_start)) -v hz="$hz" -v s="$elapsed" \
  'BEGIN { printf "%.3f", 100 * t / hz / s }')
seen=$(wc -l < "$work/latency")
sort -n "$work/latency" > "$work/latency.sorted"
pct() { awk -v p="$1" '{ v[NR] = $1 } END { i = int(NR * p + 0.999); if (i < 1) i = 1; print v[i] }' \
  "$work/latency.sorted"; }
echo "desktop $DESKTOP: $(grep -m1 -o 'Focused window from .*' "$work/watcher.log" || true)"
echo "duration ${elapsed} s, ${n} focus changes, ${seen} seen on the server"
echo "load average at the start ${load_start}, at the end ${load_end}"
echo "watcher CPU: $(( cpu_end - cpu_start )) ticks of 1/${hz} s = ${cpu}% of one core"
echo "watcher memory: peak RSS $(awk -v k="$hwm" 'BEGIN { printf "%.1f", k / 1024 }') MiB," \
  "at the end $(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }') MiB"
echo "latency of a focus change to the server (ms): median $(pct 0.5), p90 $(pct 0.9)," \
  "max $(pct 1.0)"
