#!/usr/bin/env python3
"""Writes a watcher's history file: one JSON line per round, as
tolvane-cli watch --history appends them, for the history window's bench.

Usage: make_history.py OUT [--targets 100] [--rounds 1440] [--hops 8] [--interval 60]

Each round holds a port test and a trace of every target, in the shapes of
tolvane-cli --json test and --json trace; the round-trip times drift, one hop
in twenty loses a probe now and then, and a third of the way through the
targets' fourth hop moves to another router (a route change).
"""

import argparse
import datetime
import json
import random


def probe(outcome, address, rtt_us):
    return {"outcome": outcome, "address": address, "rtt_ms": rtt_us // 1000, "rtt_us": rtt_us,
            "text": " %d ms" % (rtt_us // 1000)}


def statistics(rtts, sent):
    answered = len(rtts)
    mean = sum(rtts) / answered if answered else None
    return {"sent": sent, "answered": answered, "loss_percent": round(100.0 * (sent - answered) / sent, 3),
            "loss_is_rate_limit": False, "last_us": rtts[-1] if rtts else None,
            "best_us": min(rtts) if rtts else None, "mean_us": round(mean, 3) if mean is not None else None,
            "worst_us": max(rtts) if rtts else None, "stddev_us": 0, "jitter_us": None}


def trace(rng, target, address, hops, moved):
    rows, stats = [], []
    for hop in range(1, hops + 1):
        last = hop == hops
        router = address if last else "10.%d.%d.1" % (hop, 2 if moved and hop == 4 else 1)
        server = "Destination reached, port open." if last else "r%d.example" % hop
        base = 2000 * hop + (6000 if moved and hop >= 4 else 0)
        rtts = [base + rng.randint(0, 1500) for _ in range(1 if last else 3)]
        if not last and rng.random() < 0.05:
            rtts.pop()
        sent = 1 if last else 3
        mean_ms = sum(rtts) // len(rtts) // 1000
        rows.append({"hop": hop, "hop_text": "%2d " % hop, "address": router, "server": server,
                     "rtt_ms": mean_ms, "rtt_text": str(mean_ms), "performance": mean_ms,
                     "performance_text": str(mean_ms),
                     "probes": [probe("open" if last else "reply", router, r) for r in rtts]})
        stats.append({"hop": hop, "address": router, "server": server, "statistics": statistics(rtts, sent)})
    return {"schema": 1, "target": target, "address": address, "port": 80, "service": "http", "max_hops": 30,
            "probes_per_hop": 3, "reference_ms": 250, "hops": rows, "statistics": stats, "reached": True,
            "stopped": False}


def server(rng, name, address, hops, moved):
    rtts = [2000 * hops + (6000 if moved else 0) + rng.randint(0, 1500) for _ in range(3)]
    # Now and then a probe is lost; more often while the route is the other one.
    while rtts and rng.random() < (0.25 if moved else 0.04):
        rtts.pop()
    return {"checked": True, "name": name, "address": address, "service": "http", "port": 80, "port_text": "80",
            "status": "Open" if rtts else "Timeout", "rtt_ms": rtts[0] // 1000 if rtts else None,
            "rtt_text": str(rtts[0] // 1000) if rtts else "*",
            "performance": 0, "performance_text": "0", "reason": None, "stopped": False,
            "probes": [probe("open", address, r) for r in rtts], "statistics": statistics(rtts, 3)}


def stamp(t):
    return t.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (t.microsecond // 1000)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--targets", type=int, default=100)
    parser.add_argument("--rounds", type=int, default=1440)
    parser.add_argument("--hops", type=int, default=8)
    parser.add_argument("--interval", type=int, default=60)
    args = parser.parse_args()
    rng = random.Random(31)
    start = datetime.datetime(2026, 12, 20, 16, 0, 0, 123000)
    names = [("web%d" % i, "198.18.%d.%d" % (10 + i // 250, 1 + i % 250)) for i in range(args.targets)]
    with open(args.out, "w") as out:
        for n in range(args.rounds):
            began = start + datetime.timedelta(seconds=n * args.interval)
            moved = args.rounds // 3 <= n < 2 * args.rounds // 3
            line = {"schema": 1, "kind": "tolvane-watch-round", "round": n + 1, "started": stamp(began),
                    "ended": stamp(began + datetime.timedelta(seconds=2)), "list": "/etc/tolvane/watch.srt",
                    "stopped": False,
                    "servers": [server(rng, name, address, args.hops, moved) for name, address in names],
                    "traces": [trace(rng, name, address, args.hops, moved) for name, address in names]}
            out.write(json.dumps(line, separators=(", ", ": ")) + "\n")


if __name__ == "__main__":
    main()
