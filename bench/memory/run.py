#!/usr/bin/env python3
"""The server's memory at rest, on a copy of a database file of a year, and on an empty one.

Starts the given hl-server (not in testing mode: the method's own file name, a free loopback
port, temporary per-user directories) and measures:

  1. rest      resident size with the year indexed, 5 s after the last request (the Activity
               view of the year sent twice first: the first builds the indexes);
  2. views     the dashboard's views (Activity of days, weeks, months and the year: the summary
               and the breakdown sent together; Timeline of days: each bucket's events) in a loop
               for --minutes, resident size sampled every --sample seconds while it runs and 5 s
               after every --rest-every seconds of views; then the rest size again, against 1.;
  3. idle      a server on an empty database: 5 s after the start, then 5 s after a few small
               requests (info, buckets, a bucket created, heartbeats, a day's query, the page);
  4. pause     the year's summary (and the pair) timed warm, back to back, and as the first
               request after --pause seconds without any, with the resident size before each;
  sync         (only when asked) a server syncing through a folder: 5 s after its first share of
               the whole database was written, before any request.

Resident size is VmRSS of /proc/PID/status (MB = 10^6 bytes, MiB = 2^20), with the anonymous
and file-backed parts from /proc/PID/smaps_rollup. The queries are the dashboard's own
(webui/src/query.ts): dashboard_year.json beside this file holds the year's pair as the
dashboard sends it for host "bench"; the host of the database's window bucket replaces it.

    bench/memory/run.py SERVER DATABASE_FILE [--storage orm|sqlite] [--minutes 60]
    bench/memory/run.py build/bin/hl-server /tmp/year.v1.db --minutes 20 --only rest,views
    bench/memory/run.py build/bin/hl-server --only idle           # no database file needed
"""
import argparse
import datetime as dt
import json
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
FILE_NAMES = {"sqlite": "sqlite.v1.db", "orm": "orm-sqlite.v2.db"}
TZ = dt.timezone(dt.timedelta(hours=1))  # the offset dashboard_year.json was written in


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def call(port, method, path, body=None, timeout=600):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


def memory(pid):
    """(VmRSS, anonymous, file-backed) in bytes, and the number of threads."""
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.split()
    rollup = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            key, _, value = line.partition(":")
            if value.strip().endswith("kB"):
                rollup[key] = int(value.split()[0]) * 1024
    rss = int(fields["VmRSS"][0]) * 1024
    anon = rollup.get("Anonymous", 0)
    return {"rss": rss, "anon": anon, "file": rss - anon, "threads": int(fields["Threads"][0])}


def mb(n):
    return f"{n / 1e6:,.1f}"


class Server:
    """hl-server on a copy of `database` (or on none) in temporary per-user directories."""

    def __init__(self, binary, storage, database, backups, sync=False):
        self.tmp = tempfile.mkdtemp(prefix="hl-memory-", dir=os.environ.get("TMPDIR"))
        data = f"{self.tmp}/data/hourlight/hl-server"
        config = f"{self.tmp}/config/hourlight/hl-server"
        os.makedirs(data)
        os.makedirs(config)
        if database:
            shutil.copy(database, f"{data}/{FILE_NAMES[storage]}")
        with open(f"{config}/hl-server.toml", "w") as f:
            f.write(f"[server]\nbackups = {backups}\n")
            if sync:
                os.makedirs(f"{self.tmp}/share")
                f.write(f'sync_folder = "{self.tmp}/share"\n')
        env = dict(os.environ, HOME=self.tmp, XDG_DATA_HOME=f"{self.tmp}/data",
                   XDG_CONFIG_HOME=f"{self.tmp}/config", XDG_STATE_HOME=f"{self.tmp}/state",
                   XDG_CACHE_HOME=f"{self.tmp}/cache")
        self.port = free_port()
        self.log = open(f"{self.tmp}/server.log", "wb")
        self.started = time.monotonic()
        self.proc = subprocess.Popen(
            [binary, "--host", "127.0.0.1", "--port", str(self.port), "--storage", storage],
            env=env, stdout=self.log, stderr=subprocess.STDOUT)
        for _ in range(300):
            try:
                call(self.port, "GET", "/api/0/info", timeout=1)
                return
            except OSError:
                if self.proc.poll() is not None:
                    break
                time.sleep(0.1)
        self.log.close()
        with open(f"{self.tmp}/server.log", errors="replace") as f:
            log = f.read()[-2000:]
        self.stop()
        sys.exit(f"the server did not answer; the end of its log:\n{log}")

    def memory(self):
        return memory(self.proc.pid)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if not self.log.closed:
            self.log.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


class Dashboard:
    """The requests of the dashboard's views for the buckets of one host."""

    def __init__(self, port, year):
        self.port = port
        self.year = year
        _, body = call(port, "GET", "/api/0/buckets/")
        buckets = json.loads(body)
        window = [b for b in buckets.values() if b["type"] == "currentwindow"]
        if not window:
            sys.exit("the database has no window bucket")
        host = window[0]["hostname"]
        self.bucket_ids = sorted(b["id"] for b in buckets.values() if b.get("hostname") == host)
        with open(f"{HERE}/dashboard_year.json") as f:
            text = f.read().replace("_bench\\\"", f"_{host}\\\"")
        pair = json.loads(text)
        self.summary_query = pair["summary"]["query"]
        self.breakdown_query = pair["breakdown"]["query"]
        self.year_weeks = pair["breakdown"]["timeperiods"]

    @staticmethod
    def period(start, end):
        return f"{start.isoformat()}/{end.isoformat()}"

    def activity(self, kind, day):
        """The summary and the breakdown of the `kind` period that holds `day` (a date)."""
        if kind == "year":
            start = dt.datetime(self.year, 1, 1, tzinfo=TZ)
            end = dt.datetime(self.year + 1, 1, 1, tzinfo=TZ)
            return self.period(start, end), self.year_weeks
        first = {"day": day, "week": day - dt.timedelta(days=day.weekday()),
                 "month": day.replace(day=1)}[kind]
        start = dt.datetime(first.year, first.month, first.day, tzinfo=TZ)
        if kind == "day":
            end = start + dt.timedelta(days=1)
            step = dt.timedelta(hours=1)
        elif kind == "week":
            end = start + dt.timedelta(days=7)
            step = dt.timedelta(days=1)
        else:
            nxt = (first.replace(day=28) + dt.timedelta(days=4)).replace(day=1)
            end = dt.datetime(nxt.year, nxt.month, nxt.day, tzinfo=TZ)
            step = dt.timedelta(days=1)
        subs = []
        t = start
        while t < end:
            subs.append(self.period(t, min(t + step, end)))
            t += step
        return self.period(start, end), subs

    def send_activity(self, kind, day):
        """Sends the pair at once, as the dashboard does; returns the seconds until both came."""
        whole, subs = self.activity(kind, day)
        bodies = [{"query": self.summary_query, "timeperiods": [whole]},
                  {"query": self.breakdown_query, "timeperiods": subs}]
        return self.send_together(bodies)

    def send_together(self, bodies):
        statuses = []
        start = time.monotonic()
        threads = [threading.Thread(target=lambda b=b: statuses.append(
            call(self.port, "POST", "/api/0/query/", b)[0])) for b in bodies]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        seconds = time.monotonic() - start
        if any(s != 200 for s in statuses):
            sys.exit(f"a query was answered {statuses}")
        return seconds

    def send_year_summary(self):
        whole, _ = self.activity("year", None)
        return self.send_together([{"query": self.summary_query, "timeperiods": [whole]}])

    def send_timeline(self, day):
        start = dt.datetime(day.year, day.month, day.day, tzinfo=TZ)
        q = urllib.parse.urlencode({"start": start.isoformat(),
                                    "end": (start + dt.timedelta(days=1)).isoformat(),
                                    "limit": -1})
        t0 = time.monotonic()
        call(self.port, "GET", "/api/0/buckets/")
        for bucket in self.bucket_ids:
            status, _ = call(self.port, "GET", f"/api/0/buckets/{bucket}/events?{q}")
            if status != 200:
                sys.exit(f"the timeline of {bucket} was answered {status}")
        return time.monotonic() - t0

    def random_view(self, rng):
        """One view a person might open: (name, seconds)."""
        day = dt.date(self.year, 1, 1) + dt.timedelta(days=rng.randrange(365))
        kind = rng.choices(["day", "week", "month", "year", "timeline"], [30, 20, 15, 10, 25])[0]
        if kind == "timeline":
            return kind, self.send_timeline(day)
        return kind, self.send_activity(kind, day)


def rest_after(server, seconds=5.0):
    time.sleep(seconds)
    return server.memory()


def measure_rest(server, dash):
    """Target 1: the year's Activity twice (indexes built), then the size at rest."""
    after_start = server.memory()
    first = dash.send_activity("year", None)
    second = dash.send_activity("year", None)
    right_after = server.memory()
    curve = [(0, right_after["rss"])]
    for s in range(1, 6):
        time.sleep(1)
        curve.append((s, server.memory()["rss"]))
    rest = server.memory()
    return {"after_start": after_start, "first_year": first, "second_year": second,
            "right_after": right_after, "curve": curve, "rest": rest}


def measure_views(server, dash, minutes, sample_every, rest_every, seed):
    """Target 2: views in a loop; sizes sampled while it runs and at rest now and then."""
    rng = random.Random(seed)
    samples, rests, counts = [], [], {}
    stop = threading.Event()
    t0 = time.monotonic()

    def sampler():
        while not stop.wait(sample_every):
            samples.append((time.monotonic() - t0, server.memory()["rss"]))

    thread = threading.Thread(target=sampler)
    thread.start()
    next_rest = rest_every
    try:
        while time.monotonic() - t0 < minutes * 60:
            kind, _ = dash.random_view(rng)
            counts[kind] = counts.get(kind, 0) + 1
            time.sleep(rng.uniform(0.2, 1.0))  # a person looks at the view before the next
            if time.monotonic() - t0 >= next_rest:
                rests.append((time.monotonic() - t0, rest_after(server)["rss"]))
                next_rest = time.monotonic() - t0 + rest_every
    finally:
        stop.set()
        thread.join()
    final = rest_after(server)
    return {"samples": samples, "rests": rests, "final": final, "counts": counts,
            "seconds": time.monotonic() - t0}


def measure_pause(server, dash, pause, rounds):
    """Target 4: warm times back to back, and the first after `pause` s without requests."""
    out = {}
    for name, send in [("summary", dash.send_year_summary),
                       ("pair", lambda: dash.send_activity("year", None))]:
        send()
        warm = [send() for _ in range(3)]
        cold, before = [], []
        for _ in range(rounds):
            time.sleep(pause)
            before.append(server.memory()["rss"])
            cold.append(send())
            warm.append(send())
        out[name] = {"warm": warm, "after_pause": cold, "rss_before": before}
    return out


def measure_idle(binary, storage):
    """Target 3: an empty database, 5 s after the start and 5 s after small requests."""
    server = Server(binary, storage, None, 0)
    try:
        at_start = rest_after(server)
        port = server.port
        bucket = "hl-memory-window_idle"
        call(port, "GET", "/api/0/info")
        call(port, "GET", "/api/0/buckets/")
        call(port, "POST", f"/api/0/buckets/{bucket}",
             {"type": "currentwindow", "client": "hl-memory", "hostname": "idle"})
        now = dt.datetime.now(dt.timezone.utc)
        for i in range(20):
            beat = {"timestamp": (now + dt.timedelta(seconds=i)).isoformat(), "duration": 0,
                    "data": {"app": f"app{i % 3}", "title": f"title {i % 5}"}}
            call(port, "POST", f"/api/0/buckets/{bucket}/heartbeat?pulsetime=60", beat)
        day = now.date().isoformat()
        call(port, "POST", "/api/0/query/",
             {"timeperiods": [f"{day}T00:00:00+00:00/{day}T23:59:59+00:00"],
              "query": [f'events = flood(query_bucket("{bucket}"));',
                        'RETURN = merge_events_by_keys(events, ["app"]);']})
        call(port, "GET", f"/api/0/buckets/{bucket}/events?limit=100")
        call(port, "GET", "/")
        call(port, "GET", "/api/0/settings")
        after_requests = rest_after(server)
        return {"at_start": at_start, "after_requests": after_requests}
    finally:
        server.stop()


def measure_sync(binary, storage, database):
    """A server syncing through a folder: 5 s after its first share was written."""
    server = Server(binary, storage, database, 0, sync=True)
    try:
        for _ in range(600):
            with open(f"{server.tmp}/server.log", errors="replace") as f:
                if "share file(s)" in f.read():
                    break
            time.sleep(0.1)
        written = time.monotonic() - server.started
        return {"written_s": written, "rest": rest_after(server)}
    finally:
        server.stop()


def row(name, m, note=""):
    return f"| {name} | {mb(m['rss'])} | {mb(m['anon'])} | {mb(m['file'])} | {m['threads']} | {note} |"


def median(xs):
    xs = sorted(xs)
    return xs[len(xs) // 2]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("server")
    ap.add_argument("database", nargs="?")
    ap.add_argument("--storage", choices=sorted(FILE_NAMES),
                    help="the file's method (default: orm when its name says so or when there is "
                    "no file, else sqlite)")
    ap.add_argument("--year", type=int, default=2024, help="the year the database holds")
    ap.add_argument("--only", default="rest,pause,views,idle",
                    help="comma-separated: rest, pause, views, idle, sync")
    ap.add_argument("--minutes", type=float, default=60, help="length of the views loop")
    ap.add_argument("--sample", type=float, default=10, help="seconds between samples")
    ap.add_argument("--rest-every", type=float, default=300,
                    help="seconds of views between two measures at rest")
    ap.add_argument("--pause", type=float, default=10, help="seconds of quiet before a request")
    ap.add_argument("--rounds", type=int, default=3, help="pauses per query in 'pause'")
    ap.add_argument("--backups", type=int, default=0,
                    help="copies kept (0: off, so that the copy taken at the start is not timed)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--json", help="also write every figure to this file")
    args = ap.parse_args()
    if args.storage is None:
        name = os.path.basename(args.database or "orm")  # no file: the server's default
        args.storage = "orm" if "orm" in name else "sqlite"
    only = set(args.only.split(","))
    results = {"server": args.server, "database": args.database, "storage": args.storage}

    if only & {"rest", "pause", "views"}:
        if not args.database:
            sys.exit("rest, pause and views need a database file")
        server = Server(args.server, args.storage, args.database, args.backups)
        try:
            dash = Dashboard(server.port, args.year)
            results["rest"] = rest = measure_rest(server, dash)
            if "pause" in only:
                results["pause"] = measure_pause(server, dash, args.pause, args.rounds)
            if "views" in only:
                results["views"] = measure_views(server, dash, args.minutes, args.sample,
                                                 args.rest_every, args.seed)
        finally:
            server.stop()
    if "idle" in only:
        results["idle"] = measure_idle(args.server, args.storage)
    if "sync" in only:
        if not args.database:
            sys.exit("sync needs a database file")
        results["sync"] = measure_sync(args.server, args.storage, args.database)

    print(f"server {args.server}, storage {args.storage}, database {args.database}")
    print()
    print("| when | resident MB | anonymous MB | file-backed MB | threads | note |")
    print("|---|---:|---:|---:|---:|---|")
    if "rest" in results:
        r = results["rest"]
        print(row("year file open, nothing asked", r["after_start"]))
        print(row("right after the year's Activity (twice)", r["right_after"],
                  f"{r['first_year']:.2f} s, then {r['second_year']:.2f} s"))
        print(row("**1. 5 s after the last request**", r["rest"],
                  "curve " + ", ".join(f"{s} s {mb(v)}" for s, v in r["curve"])))
    if "views" in results:
        v = results["views"]
        base = results["rest"]["rest"]["rss"]
        peak = max((s for _, s in v["samples"]), default=0)
        worst = max([s for _, s in v["rests"]] + [v["final"]["rss"]])
        print(row(f"**2. 5 s after {v['seconds'] / 60:.0f} min of views**", v["final"],
                  f"{v['final']['rss'] / base - 1:+.1%} against 1.; highest at rest "
                  f"{mb(worst)} ({worst / base - 1:+.1%}); peak while viewing {mb(peak)}"))
    if "idle" in results:
        i = results["idle"]
        print(row("**3. empty database, 5 s after the start**", i["at_start"]))
        print(row("**3. empty database, 5 s after small requests**", i["after_requests"]))
    if "sync" in results:
        r = results["sync"]
        print(row("syncing: 5 s after the first share", r["rest"],
                  f"share written {r['written_s']:.1f} s after the start"))
    if "pause" in results:
        print()
        print(f"| 4. year query | warm, back to back (s) | first after {args.pause:.0f} s quiet (s) "
              "| resident before it (MB) |")
        print("|---|---:|---:|---:|")
        for name, p in results["pause"].items():
            print(f"| {name} | {median(p['warm']):.2f} (of {len(p['warm'])}: "
                  f"{min(p['warm']):.2f} to {max(p['warm']):.2f}) | "
                  f"{median(p['after_pause']):.2f} ({', '.join(f'{x:.2f}' for x in p['after_pause'])})"
                  f" | {', '.join(mb(x) for x in p['rss_before'])} |")
    if "views" in results:
        v = results["views"]
        print()
        print("views: " + ", ".join(f"{k} {n}" for k, n in sorted(v["counts"].items())))
        print("at rest (min: MB): " + ", ".join(f"{t / 60:.0f}: {mb(s)}" for t, s in v["rests"]))
        step = max(1, len(v["samples"]) // 24)
        print("while viewing (min: MB): " +
              ", ".join(f"{t / 60:.1f}: {mb(s)}" for t, s in v["samples"][::step]))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
