#!/usr/bin/env python3
"""Spectators against the players' updates: the real rts-server with eight
rts-bot players on `arena` (or --map expanse), run twice in one go, first without spectators
and then with --spectators spectator connections that read everything the
server sends them, and what the players see in each run:

- every player's update lateness: the distance of an update's arrival from
  a whole number of 100 ms ticks since that player's first update in the
  window, p50, p99 and max over all players;
- the jitter: each gap between two updates, its distance from a whole
  number of ticks, p99 and max;
- updates received per player and second;
- the server's processor time in cores and its resident memory;
- with spectators: the bytes and texts each spectator read.

The last lines print the ratios with/without (lateness p99 and max,
server cores); 1.0 is unchanged.

Run it inside its own network namespace (the server takes a free port):
  unshare -n bash -c 'ip link set lo up; bench/watchers.py --build build'
Options: --seconds (measured per run), --warmup, --spectators (16),
--delay S (the spectators' --spectator-delay), --map.
"""

import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from density import NOW, client_figures, cpu_ns, pct, read_updates, rss_kb, stop  # noqa: E402

PLAYERS = 8


class Spectator(threading.Thread):
    """One spectator connection that reads and counts until stopped."""

    def __init__(self, port, name):
        super().__init__(daemon=True)
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.sendall(b"1002#0#x#" + name.encode() + b"\0")
        self.bytes = 0
        self.texts = 0
        self.stopped = False

    def run(self):
        self.sock.settimeout(0.2)
        while not self.stopped:
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            if not data:
                return
            self.bytes += len(data)
            self.texts += data.count(b"\0")

    def close(self):
        self.stopped = True
        self.join(1)
        self.sock.close()


def start_server(bin_dir, work, log_path, spectators, delay, map_name):
    log = open(log_path, "wb")
    args = [os.path.join(bin_dir, "rts-server"), "--port", "0", "--spectators", str(max(spectators, 0))]
    if delay:
        args += ["--spectator-delay", str(delay)]
    proc = subprocess.Popen(args + [map_name], cwd=work, stdin=subprocess.PIPE, stdout=log, stderr=subprocess.STDOUT)
    log.close()
    until = NOW() + 20
    while NOW() < until:
        with open(log_path, "rb") as f:
            m = re.search(rb"network: listening on [^:]+:(\d+)", f.read())
        if m:
            return proc, int(m.group(1))
        time.sleep(0.05)
    stop([proc])
    raise RuntimeError("the server did not start: %s" % log_path)


def run(args, bin_dir, work, scratch, spectators):
    tag = "with" if spectators else "without"
    proc, port = start_server(bin_dir, work, os.path.join(scratch, "server-%s.log" % tag), spectators, args.delay,
                              args.map)
    bot_log = os.path.join(scratch, "bots-%s.log" % tag)
    watchers = []
    try:
        offset = NOW()
        bots = subprocess.Popen(
            [os.path.join(bin_dir, "rts-bot"), "--port", str(port), "--count", str(PLAYERS), "--seed", "1",
             "--maps", os.path.join(work, "maps"), "--units", os.path.join(work, "cfg", "units.dat"),
             "--matches", "1000", "--max-seconds", str(int(args.warmup + args.seconds + 30)), "--log", bot_log],
            cwd=scratch, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        for i in range(spectators):
            w = Spectator(port, "Watcher%d" % i)
            w.start()
            watchers.append(w)
        time.sleep(args.warmup)
        start = NOW()
        cpu0 = cpu_ns(proc.pid)
        read0 = [(w.bytes, w.texts) for w in watchers]
        time.sleep(args.seconds)
        cpu1 = cpu_ns(proc.pid)
        end = NOW()
        rss = rss_kb(proc.pid)
        read1 = [(w.bytes, w.texts) for w in watchers]
    finally:
        for w in watchers:
            w.close()
        stop([bots])
        stop([proc])

    late, jitter = [], []
    updates = 0
    clients = 0
    for times in read_updates(bot_log, offset, start, end).values():
        clients += 1
        a, b, _ = client_figures(times)
        late += a
        jitter += b
        updates += len(times)
    elapsed = end - start
    return {
        "run": tag, "players": clients, "updates_per_s": updates / max(1, clients) / elapsed,
        "late_p50": pct(late, 50), "late_p99": pct(late, 99), "late_max": max(late) if late else float("nan"),
        "jit_p99": pct(jitter, 99), "jit_max": max(jitter) if jitter else float("nan"),
        "cores": (cpu1 - cpu0) / 1e9 / elapsed, "rss_mb": rss / 1024.0,
        "spectators": len(watchers),
        "spec_kb_per_s": (sum(b1 - b0 for (b0, _), (b1, _) in zip(read0, read1)) / max(1, len(watchers))
                          / 1024.0 / elapsed) if watchers else 0.0,
        "spec_texts_per_s": (sum(t1 - t0 for (_, t0), (_, t1) in zip(read0, read1)) / max(1, len(watchers))
                             / elapsed) if watchers else 0.0,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build", help="build directory with bin/ and game/")
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--warmup", type=float, default=5)
    parser.add_argument("--spectators", type=int, default=16)
    parser.add_argument("--delay", type=int, default=0, help="--spectator-delay of the run with spectators")
    parser.add_argument("--map", default="arena", help="arena, or expanse of the build's game directory")
    args = parser.parse_args()
    bin_dir = os.path.abspath(os.path.join(args.build, "bin"))
    game = os.path.abspath(os.path.join(args.build, "game"))
    scratch = tempfile.mkdtemp(prefix="rts-spectators-")
    work = os.path.join(scratch, "game")
    shutil.copytree(game, work)
    try:
        rows = [run(args, bin_dir, work, scratch, 0), run(args, bin_dir, work, scratch, args.spectators)]
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    keys = ["run", "players", "updates_per_s", "late_p50", "late_p99", "late_max", "jit_p99", "jit_max", "cores",
            "rss_mb", "spectators", "spec_kb_per_s", "spec_texts_per_s"]
    print(" ".join("%14s" % k for k in keys))
    for r in rows:
        print(" ".join("%14s" % (r[k] if isinstance(r[k], str) else "%.2f" % r[k]) for k in keys))
    without, with_ = rows
    for k in ("late_p99", "late_max", "jit_p99", "cores"):
        ratio = with_[k] / without[k] if without[k] else float("nan")
        print("ratio_%s %.2f (with %.2f, without %.2f)" % (k, ratio, with_[k], without[k]))


if __name__ == "__main__":
    main()
