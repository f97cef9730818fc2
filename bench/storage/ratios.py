#!/usr/bin/env python3
"""Prints each storage benchmark beside its raw SQLite baseline, as a ratio of throughput.

    build/bin/storage_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \\
        --benchmark_out=storage.json --benchmark_out_format=json
    bench/storage/ratios.py storage.json

Uses the median of the repetitions when there are several. A ratio of 0.80 means the storage
does the same work at 80% of the speed of the raw C API (raw time / storage time).
"""
import json
import sys


def main(path):
    with open(path) as f:
        benchmarks = json.load(f)["benchmarks"]
    times = {}
    for b in benchmarks:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        times[b.get("run_name", b["name"])] = (b["real_time"], b["time_unit"])
    print(f"| {'benchmark':<34} | {'storage':>12} | {'raw SQLite':>12} | {'ratio':>5} |")
    print(f"|{'-' * 36}|{'-' * 14}|{'-' * 14}|{'-' * 7}|")
    for name, (ours, unit) in times.items():
        base, _, rest = name.partition("/")
        if base.endswith("_Raw"):
            continue
        raw_name = base + "_Raw" + ("/" + rest if rest else "")
        if raw_name not in times:
            continue
        raw, raw_unit = times[raw_name]
        assert unit == raw_unit
        label = base.removeprefix("BM_") + ("/" + rest.split("/")[0] if rest.split("/")[0].isdigit() else "")
        print(f"| {label:<34} | {ours:>9.3f} {unit:<2} | {raw:>9.3f} {unit:<2} | {raw / ours:>5.2f} |")


if __name__ == "__main__":
    main(sys.argv[1])
