#!/usr/bin/env python3
"""Times how long hl-server takes to answer large JSON bodies on every route that reads JSON.

Starts the given hl-server (--testing, memory storage unless STORAGE is set) in temporary
per-user directories, sends each body once per route and prints the answer time and status.

    bench/body/run.py build/bin/hl-server [members ...]      # default 10000 30000 100000
"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def request(port, method, path, body, timeout=600):
    req = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=body, method=method,
                                 headers={"Content-Type": "application/json", "Host": "127.0.0.1"})
    start = time.monotonic()
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            r.read()
            status = r.status
    except urllib.error.HTTPError as e:
        e.read()
        status = e.code
    return time.monotonic() - start, status


def wide(n):
    return {f"k{i}": i for i in range(n)}


def bodies(n):
    """(name, route method, path, body bytes) for an object of n members on each route."""
    data = wide(n)
    ts = "2024-01-01T00:00:00+00:00"
    event = {"timestamp": ts, "duration": 1.0, "data": data}
    doc = {"buckets": {"wide": {"id": "wide", "type": "t", "client": "c", "hostname": "h",
                                "created": ts, "events": [event]}}}
    return [
        ("events", "POST", "/api/0/buckets/b/events", json.dumps(event)),
        ("heartbeat", "POST", "/api/0/buckets/b/heartbeat?pulsetime=60", json.dumps(event)),
        ("heartbeat again", "POST", "/api/0/buckets/b/heartbeat?pulsetime=60", json.dumps(event)),
        ("bucket create", "POST", "/api/0/buckets/wide-b",
         json.dumps({"type": "t", "client": "c", "hostname": "h", **data})),
        ("bucket update", "PUT", "/api/0/buckets/b", json.dumps({"data": data})),
        ("settings", "POST", "/api/0/settings/wide", json.dumps(data)),
        ("query", "POST", "/api/0/query/",
         json.dumps({"timeperiods": ["2024-01-01/2024-01-02"], "query": ["RETURN = 1;"], **data})),
        ("import", "POST", "/api/0/import", json.dumps(doc)),
    ]


def main():
    server = sys.argv[1]
    sizes = [int(a) for a in sys.argv[2:]] or [10000, 30000, 100000]
    storage = os.environ.get("STORAGE", "memory")
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, HOME=tmp, XDG_DATA_HOME=f"{tmp}/d", XDG_CONFIG_HOME=f"{tmp}/c",
                   XDG_STATE_HOME=f"{tmp}/s", XDG_CACHE_HOME=f"{tmp}/x")
        port = free_port()
        proc = subprocess.Popen([server, "--testing", "--port", str(port), "--storage", storage],
                                env=env, stderr=subprocess.DEVNULL)
        try:
            for _ in range(100):
                try:
                    request(port, "GET", "/api/0/info", None, timeout=1)
                    break
                except OSError:
                    time.sleep(0.1)
            print(f"| route | {' | '.join(f'{n:,} members' for n in sizes)} |")
            print(f"|---|{'---:|' * len(sizes)}")
            rows = {}
            for n in sizes:
                request(port, "DELETE", "/api/0/buckets/b?force=1", None)
                request(port, "DELETE", "/api/0/buckets/wide?force=1", None)
                request(port, "DELETE", "/api/0/buckets/wide-b?force=1", None)
                request(port, "POST", "/api/0/buckets/b",
                        json.dumps({"type": "t", "client": "c", "hostname": "h"}).encode())
                for name, method, path, body in bodies(n):
                    seconds, status = request(port, method, path, body.encode())
                    rows.setdefault(name, []).append(f"{seconds * 1000:,.0f} ms ({status})")
            for name, cells in rows.items():
                print(f"| {name} | {' | '.join(cells)} |")
            deep = "[" * 256 + "]" * 256
            long_text = json.dumps({"timestamp": "2024-01-01T00:00:00+00:00", "duration": 0,
                                    "data": {"title": "x" * (64 << 20)}})
            for name, method, path, body in [
                ("deep array (256 levels, the most accepted), settings", "POST", "/api/0/settings/deep", deep),
                ("deep array (10,000 levels), refused", "POST", "/api/0/settings/deeper",
                 "[" * 10000 + "]" * 10000),
                ("64 MiB string, events", "POST", "/api/0/buckets/b/events", long_text),
                ("64 MiB string, heartbeat", "POST", "/api/0/buckets/b/heartbeat?pulsetime=1",
                 long_text),
            ]:
                seconds, status = request(port, method, path, body.encode())
                print(f"| {name} | {seconds * 1000:,.0f} ms ({status}) |")
        finally:
            proc.terminate()
            proc.wait()


if __name__ == "__main__":
    main()
