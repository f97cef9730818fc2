#!/usr/bin/env bash
# Sync costs over a year of generated history (bench/README.md holds the latest figures):
#  1. device A imports a year (hl-gen-data) without sync, then starts with sync: the time of its
#     first full share, and the share's size beside the database's;
#  2. a busy hour of heartbeats on A, then the time of the next interval's write;
#  3. device B reads A's whole year from its own folder (A's files copied there): the time;
#  4. steady sync of three devices (heartbeats every 5 s into two buckets each, folders copied
#     into each other every 10 s, sync_interval 60): CPU of each server over MEASURE seconds,
#     beside the same run with sync off.
#   cmake --build build -j2 --target hl-server hl-gen-data
#   bench/sync/run.sh                       # DAYS=365 MEASURE=120; STEADY=0 skips part 4
set -euo pipefail
cd "$(dirname "$0")/../.."
SERVER=${SERVER:-build/bin/hl-server}
GEN=${GEN:-build/bin/hl-gen-data}
DAYS=${DAYS:-365}
MEASURE=${MEASURE:-120}
work=$(mktemp -d /tmp/hl-sync-bench.XXXXXX)
declare -A pids
stop_all() {
  for name in "${!pids[@]}"; do kill "${pids[$name]}" 2> /dev/null || true; done
  for name in "${!pids[@]}"; do wait "${pids[$name]}" 2> /dev/null || true; done
  pids=()
}
trap 'stop_all; rm -rf "$work"' EXIT
now() { date +%s.%N; }
api() { curl -sf "http://127.0.0.1:$1/api/0/$2"; }
field() { python3 -c "import json,sys; d=json.load(sys.stdin); print(eval(sys.argv[1]))" "$1"; }

# start NAME PORT [FOLDER [INTERVAL]]: a server in $work/NAME's per-user directories.
start() {
  local name=$1 port=$2 folder=${3:-} interval=${4:-60} home=$work/$1
  mkdir -p "$home/config/hourlight/hl-server"
  printf '[server]\nstorage = "sqlite"\nsync_folder = "%s"\nsync_interval = %s\n' \
    "$folder" "$interval" > "$home/config/hourlight/hl-server/hl-server.toml"
  HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache \
    XDG_STATE_HOME=$home/state "$SERVER" --port "$port" 2> "$home/server.log" &
  pids[$name]=$!
  for _ in $(seq 200); do
    api "$port" info > /dev/null && return 0
    sleep 0.1
  done
  echo "$name did not start (log $home/server.log)" >&2
  return 1
}
stop() { kill "${pids[$1]}"; wait "${pids[$1]}" || true; unset "pids[$1]"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/${pids[$1]}/stat"; }

"$GEN" --days "$DAYS" --end 2024-12-31 --host laptop > "$work/year.json"
echo "export document: $(($(stat -c %s "$work/year.json") / 1000000)) MB"

# 1. First full share.
start a 5881
curl -sf -o /dev/null -H 'Content-Type: application/json' --data-binary "@$work/year.json" \
  http://127.0.0.1:5881/api/0/import
events=$(api 5881 buckets/ | python3 -c '
import json, sys, urllib.request
print(sum(json.load(urllib.request.urlopen("http://127.0.0.1:5881/api/0/buckets/%s/events/count" % b))
          for b in json.load(sys.stdin)))')
stop a
db=$(du -cb "$work"/a/data/hourlight/hl-server/sqlite.v1.db* | tail -1 | cut -f1)
start a 5881 "$work/folder-a" 10
t0=$(now)
until [[ $(api 5881 sync | field 'd["step"]') -ge 1 ]]; do sleep 0.2; done
t1=$(now)
device_a=$(api 5881 info | field 'd["device_id"]')
share=$(du -sb "$work/folder-a/$device_a" | cut -f1)
python3 -c "
import sys; e, db, share, t = int('$events'), int('$db'), int('$share'), float('$t1') - float('$t0')
print(f'first share: {e:,} events in {t:.1f} s ({e / t:,.0f} events/s); database {db / 1e6:.0f} MB, '
      f'share {share / 1e6:.0f} MB = {share / db:.2f}x')"
echo "  server log: $(grep -o 'Wrote .*' "$work/a/state/hourlight/log/hl-server/"*.log | tail -1)"

# 2. A busy hour: 720 heartbeats into each of two buckets, the window's data changing every
# third one, then the next interval's write.
python3 - <<'PY'
import http.client, json
c = http.client.HTTPConnection("127.0.0.1", 5881)
for i in range(720):
    t = f"2025-01-01T09:{i // 12:02}:{(i % 12) * 5:02}Z"
    for bucket, data in (("hl-watcher-window_laptop", {"app": "editor", "title": f"file {i // 3}"}),
                         ("hl-watcher-afk_laptop", {"status": "not-afk"})):
        c.request("POST", f"/api/0/buckets/{bucket}/heartbeat?pulsetime=10",
                  json.dumps({"timestamp": t, "duration": 0, "data": data}),
                  {"Content-Type": "application/json"})
        c.getresponse().read()
PY
step=$(api 5881 sync | field 'd["step"]')
until [[ $(api 5881 sync | field 'd["step"]') -gt $step ]]; do sleep 0.2; done
sleep 11  # one more interval, so that everything of the hour is written
echo "interval(s) after a busy hour (each write):"
grep -h -o 'Wrote .*records in [0-9.]* ms' "$work"/a/state/hourlight/log/hl-server/*.log | tail -n +2 |
  sed 's/^/  /'
last=$(api 5881 sync | field 'd["step"]')
echo "  A's peak resident size so far: $(awk '$1 == "VmHWM:" { printf "%.0f", $2 / 1024 }' /proc/${pids[a]}/status) MB"

# 3. B reads A's year.
mkdir -p "$work/folder-b"
cp -r "$work/folder-a/$device_a" "$work/folder-b/"
t0=$(now)
start b 5882 "$work/folder-b" 10
until [[ $(api 5882 sync | field 'max([x["step"] for x in d["devices"]] or [0])') -ge $last ]]; do
  sleep 0.2
done
t1=$(now)
api 5882 sync | field '"read a year: applied in %.1f s" % (d["last_read_ms"] / 1000)'
echo "  B's peak resident size: $(awk '$1 == "VmHWM:" { printf "%.0f", $2 / 1024 }' /proc/${pids[b]}/status) MB"
echo "  from start to done: $(python3 -c "print(f'{float(\"$t1\") - float(\"$t0\"):.1f}')") s"
# Reads of the year: the owner's own bucket beside the same bucket read from the mirror.
query='{"timeperiods": ["2024-01-01T00:00:00Z/2025-01-01T00:00:00Z"], "query": ["events = query_bucket(\"hl-watcher-window_laptop\"); RETURN = query_bucket_eventcount(\"hl-watcher-window_laptop\");"]}'
for who in "A 5881" "B 5882"; do
  set -- $who
  week=$(curl -s -o /dev/null -w '%{time_total}' \
    "http://127.0.0.1:$2/api/0/buckets/hl-watcher-window_laptop/events?start=2024-12-24T00:00:00Z&end=2024-12-31T00:00:00Z")
  curl -s -o /dev/null -w '' "http://127.0.0.1:$2/api/0/buckets/hl-watcher-window_laptop/events?limit=1"
  year=$(curl -s -o /dev/null -w '%{time_total}' -H 'Content-Type: application/json' -d "$query" \
    "http://127.0.0.1:$2/api/0/query/")
  year2=$(curl -s -o /dev/null -w '%{time_total}' -H 'Content-Type: application/json' -d "$query" \
    "http://127.0.0.1:$2/api/0/query/")
  echo "  $1 reads the window bucket: a week's events ${week} s, a year's query ${year} s then ${year2} s"
done
stop a
stop b

# 4. Steady sync of three devices, beside the same without sync.
steady() {  # steady LABEL SYNC(0/1)
  for n in 1 2 3; do
    rm -rf "$work/s$n" "$work/folder-s$n"
    mkdir -p "$work/folder-s$n"
    if [[ $2 == 1 ]]; then start "s$n" $((5890 + n)) "$work/folder-s$n" 60; else start "s$n" $((5890 + n)); fi
    curl -sf -o /dev/null -H 'Content-Type: application/json' \
      -d '{"type":"currentwindow","client":"bench","hostname":"h'$n'"}' \
      http://127.0.0.1:$((5890 + n))/api/0/buckets/w$n
    curl -sf -o /dev/null -H 'Content-Type: application/json' \
      -d '{"type":"afkstatus","client":"bench","hostname":"h'$n'"}' \
      http://127.0.0.1:$((5890 + n))/api/0/buckets/a$n
  done
  python3 - "$MEASURE" <<'PY' &
import http.client, json, sys, time, datetime
end = time.time() + float(sys.argv[1]) + 5
cs = {n: http.client.HTTPConnection("127.0.0.1", 5890 + n) for n in (1, 2, 3)}
i = 0
while time.time() < end:
    t = datetime.datetime.now(datetime.timezone.utc).isoformat()
    for n, c in cs.items():
        for b, data in ((f"w{n}", {"app": "editor", "title": f"t{i // 12}"}), (f"a{n}", {"status": "not-afk"})):
            c.request("POST", f"/api/0/buckets/{b}/heartbeat?pulsetime=10",
                      json.dumps({"timestamp": t, "duration": 0, "data": data}),
                      {"Content-Type": "application/json"})
            c.getresponse().read()
    i += 1
    time.sleep(5)
PY
  local load=$!
  local before=() after=()
  sleep 5
  for n in 1 2 3; do before[$n]=$(cpu_ticks "s$n"); done
  for _ in $(seq $((MEASURE / 10))); do
    sleep 10
    if [[ $2 == 1 ]]; then
      for x in 1 2 3; do for y in 1 2 3; do
        [[ $x == "$y" ]] || cp -r "$work/folder-s$x"/*/ "$work/folder-s$y/" 2> /dev/null || true
      done; done
    fi
  done
  for n in 1 2 3; do after[$n]=$(cpu_ticks "s$n"); done
  wait $load || true
  local hz
  hz=$(getconf CLK_TCK)
  for n in 1 2 3; do
    python3 -c "print(f'$1 server $n: {(${after[$n]} - ${before[$n]}) / $hz / $MEASURE * 100:.2f}% of a core')"
  done
  for n in 1 2 3; do stop "s$n"; done
}
if [[ ${STEADY:-1} == 1 ]]; then
  steady "sync off" 0
  steady "sync on " 1
fi
