#!/usr/bin/env python3
"""Time from the start of the server to its first answers, on a copy of a database file: the
first /api/0/info, then today's Activity (the last day of the data: the dashboard's summary query
over the window, afk and web buckets, without category rules), then the first heartbeat that is
stored. Prints each as seconds after the program was started, and the integrity check's own time
from the log when the server writes it. RUNS times (default 3), a fresh copy each time.

    bench/ready/run.py SERVER STORAGE DATABASE_FILE [LAST_DAY]   # LAST_DAY default 2024-12-31
"""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def call(port, method, path, body=None, timeout=60):
    req = urllib.request.Request(f"http://127.0.0.1:{port}{path}",
                                 data=None if body is None else json.dumps(body).encode(),
                                 method=method,
                                 headers={"Content-Type": "application/json", "Host": "localhost"})
    with urllib.request.urlopen(req, timeout=timeout) as r:
        return r.status, r.read()


def activity_query(day, host):
    bucket = lambda kind: f'query_bucket("hl-watcher-{kind}_{host}")'
    return {"timeperiods": [f"{day}T00:00:00+00:00/{day}T23:59:59+00:00"],
            "query": [f"active = flood({bucket('window')});",
                      f"afk = flood({bucket('afk')});",
                      'present = filter_keyvals(afk, "status", ["not-afk"]);',
                      "active = filter_period_intersect(active, present);",
                      f"web = flood({bucket('web')});",
                      "web = filter_period_intersect(web, present);",
                      'shown = merge_events_by_keys(active, ["app", "title"]);',
                      'RETURN = {"duration": sum_durations(shown), '
                      '"apps": sort_by_duration(merge_events_by_keys(shown, ["app"])), '
                      '"web_duration": sum_durations(web)};']}


def one_run(server, storage, database, day):
    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR", "/work/data-cost")) as tmp:
        data = f"{tmp}/data/hourlight/hl-server"
        os.makedirs(data)
        name = "sqlite.v1.db" if storage == "sqlite" else "orm-sqlite.v2.db"
        shutil.copy(database, f"{data}/{name}")
        os.makedirs(f"{tmp}/config/hourlight/hl-server")
        with open(f"{tmp}/config/hourlight/hl-server/hl-server.toml", "w") as f:
            f.write("[server]\nbackups = 0\n")
        env = dict(os.environ, HOME=tmp, XDG_DATA_HOME=f"{tmp}/data",
                   XDG_CONFIG_HOME=f"{tmp}/config", XDG_STATE_HOME=f"{tmp}/state",
                   XDG_CACHE_HOME=f"{tmp}/cache")
        port = free_port()
        log = open(f"{tmp}/server.log", "w")
        started = time.monotonic()
        proc = subprocess.Popen([server, "--port", str(port), "--storage", storage], env=env,
                                stderr=log)
        times = {}
        try:
            while True:
                try:
                    _, body = call(port, "GET", "/api/0/info", timeout=5)
                    times["info"] = time.monotonic() - started
                    info = json.loads(body)
                    break
                except (urllib.error.URLError, ConnectionError):
                    time.sleep(0.002)
            host = "hl-demo"
            _, answer = call(port, "POST", "/api/0/query/", activity_query(day, host))
            times["active_s"] = json.loads(answer)[0]["duration"]
            times["activity"] = time.monotonic() - started
            beat = {"timestamp": f"{day}T23:59:59+00:00", "duration": 0, "data": {"n": 1}}
            call(port, "POST", "/api/0/buckets/bench-ready",
                 {"type": "test", "client": "bench", "hostname": host})
            while True:
                try:
                    call(port, "POST", "/api/0/buckets/bench-ready/heartbeat?pulsetime=0", beat)
                    break
                except urllib.error.HTTPError as e:
                    if e.code != 503:
                        raise
                    time.sleep(0.05)
            times["write"] = time.monotonic() - started
            times["integrity"] = info.get("integrity", {}).get("state", "(none)")
        finally:
            proc.terminate()
            proc.wait()
            log.close()
        text = open(f"{tmp}/server.log").read()
        found = re.search(r"Integrity check of .*: (\w+) \((\d+) ms\)", text)
        times["check_ms"] = int(found.group(2)) if found else None
        return times


def main():
    server, storage, database = sys.argv[1:4]
    day = sys.argv[4] if len(sys.argv) > 4 else "2024-12-31"
    for _ in range(int(os.environ.get("RUNS", "3"))):
        t = one_run(server, storage, database, day)
        print(f"{storage}: info {t['info']:.3f} s (integrity {t['integrity']}), "
              f"today's Activity {t['activity']:.3f} s ({t['active_s']:.0f} s active), "
              f"first stored heartbeat "
              f"{t['write']:.3f} s, check {t['check_ms']} ms", flush=True)


if __name__ == "__main__":
    main()
