#!/usr/bin/env python3
"""Heartbeat answer times while the server reads: the first index build after a start, and a
query over the whole year. Opens a copy of a database file, then sends one heartbeat every
INTERVAL seconds (default 1) for DURATION seconds (default 60) to a bucket of its own, while, from
the start, a year-long query runs again and again (its first run asks for the buckets' index
builds). With QUERIES=once the query runs once only: the heartbeats then meet the index builds
alone. With HEARTBEATS=window the heartbeats go to the window bucket being queried (as a watcher's
do while the Year view reads that bucket), after the year so that the query's answer stays the
same. Prints the heartbeats' median, p99 and longest (p100) answer times.

    bench/write_wait/run.py SERVER STORAGE DATABASE_FILE [YEAR]   # YEAR of the data, default 2024
"""
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def call(port, method, path, body=None, timeout=600):
    req = urllib.request.Request(f"http://127.0.0.1:{port}{path}",
                                 data=None if body is None else json.dumps(body).encode(),
                                 method=method,
                                 headers={"Content-Type": "application/json", "Host": "localhost"})
    with urllib.request.urlopen(req, timeout=timeout) as r:
        return r.read()


def main():
    server, storage, database = sys.argv[1:4]
    year = int(sys.argv[4]) if len(sys.argv) > 4 else 2024
    duration = float(os.environ.get("DURATION", "60"))
    interval = float(os.environ.get("INTERVAL", "1"))
    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR", "/work/data-cost")) as tmp:
        data = f"{tmp}/data/hourlight/hl-server"
        os.makedirs(data)
        name = "sqlite.v1.db" if storage == "sqlite" else "orm-sqlite.v2.db"
        shutil.copy(database, f"{data}/{name}")
        # On disk before the start: else the server's first write waits for the copy's flush.
        fd = os.open(f"{data}/{name}", os.O_RDONLY)
        os.fsync(fd)
        os.close(fd)
        os.makedirs(f"{tmp}/config/hourlight/hl-server")
        with open(f"{tmp}/config/hourlight/hl-server/hl-server.toml", "w") as f:
            f.write("[server]\nbackups = 0\n")
        env = dict(os.environ, HOME=tmp, XDG_DATA_HOME=f"{tmp}/data",
                   XDG_CONFIG_HOME=f"{tmp}/config", XDG_STATE_HOME=f"{tmp}/state",
                   XDG_CACHE_HOME=f"{tmp}/cache")
        port = free_port()
        proc = subprocess.Popen([server, "--port", str(port), "--storage", storage], env=env,
                                stderr=subprocess.DEVNULL)
        try:
            started = time.monotonic()
            while True:
                try:
                    call(port, "GET", "/api/0/info", timeout=1)
                    break
                except OSError:
                    time.sleep(0.05)
            print(f"info answered {time.monotonic() - started:.2f} s after the start")
            # Writes wait for the database check that runs after the start: not the wait measured.
            while json.loads(call(port, "GET", "/api/0/integrity"))["state"] == "checking":
                time.sleep(0.05)
            print(f"database check ended {time.monotonic() - started:.2f} s after the start")
            buckets = json.loads(call(port, "GET", "/api/0/buckets/"))
            window = next(b for b in buckets if b.startswith("hl-watcher-window"))
            target = os.environ.get("HEARTBEATS", "own")
            if target == "window":
                hb_bucket = window
            else:
                hb_bucket = "bench-hb"
                call(port, "POST", "/api/0/buckets/bench-hb",
                     {"type": "t", "client": "bench", "hostname": "h"})
            print(f"heartbeats to {hb_bucket}")
            stop = threading.Event()
            queries = []

            def query_loop():
                q = {"timeperiods": [f"{year}-01-01T00:00:00+00:00/{year + 1}-01-01T00:00:00+00:00"],
                     "query": [f'events = query_bucket("{window}"); RETURN = sum_durations(events);']}
                while not stop.is_set():
                    t = time.monotonic()
                    call(port, "POST", "/api/0/query/", q)
                    queries.append(time.monotonic() - t)
                    if os.environ.get("QUERIES") == "once":
                        break  # it asked for the index builds; heartbeats meet those alone

            reader = threading.Thread(target=query_loop)
            reader.start()
            times = []
            sent_at = []  # (answer time, seconds after the start)
            end = time.monotonic() + duration
            i = 0
            while time.monotonic() < end:
                hb = {"timestamp": f"2030-01-01T00:{i // 60 % 60:02}:{i % 60:02}+00:00",
                      "duration": 0, "data": {"app": "bench"}}
                t = time.monotonic()
                call(port, "POST", f"/api/0/buckets/{hb_bucket}/heartbeat?pulsetime=2", hb)
                times.append(time.monotonic() - t)
                sent_at.append((times[-1], t - started))
                i += 1
                time.sleep(max(0.0, interval - (time.monotonic() - t)))
            stop.set()
            reader.join()
            times.sort()
            ms = [t * 1000 for t in times]
            print(f"{len(ms)} heartbeats: median {statistics.median(ms):.1f} ms, "
                  f"p99 {ms[min(len(ms) - 1, int(len(ms) * 0.99))]:.1f} ms, longest {ms[-1]:.1f} ms")
            print("longest: " + ", ".join(f"{a * 1000:.0f} ms at {at:.1f} s"
                                          for a, at in sorted(sent_at, reverse=True)[:4]))
            print(f"{len(queries)} year queries: " +
                  ", ".join(f"{q:.2f} s" for q in queries[:8]))
        finally:
            proc.terminate()
            proc.wait()


if __name__ == "__main__":
    main()
