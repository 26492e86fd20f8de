#!/usr/bin/env python3
"""Whole-server battle: the real rts-server with eight real clients on a
1000 x 1000 map, and what the players and the operator see.

Two scenarios (--scenario):

- skirmish (default): a map of scattered walls with eight starts around its
  centre, written by this driver and compiled with rts-map, so the first
  units meet at once. The players ready up; four take their world updates
  by UDP, four by TCP (--tcp-updates). Seven build what they can pay for
  and send their units to the centre; the eighth sends 40 user-list
  requests and 40 chat lines 30 ms apart every few seconds.
- march: the generated map `expanse` of the build's game directory. Each
  player builds --units units of --type in the lobby, one at a time, and
  sends them to the centre in strides the server serves (pathdistance),
  where they meet and fight. Every client takes its updates by UDP.

Reports, for both:

- world update gaps per client and over all clients (p50, p99, max; the
  figures update_gap_max_ms and update_gap_p99_ms), split by whether a unit
  removal fell into the gap, the gaps over 300 ms, and the gaps over 150 ms
  that are not a whole number of ticks (a tick that came late);
- thread cores: processor time of each server thread over the battle, in
  cores (from /proc/PID/task/*/stat; the server names its threads), among
  them path_thread_cores and sim_thread_cores;
- server_cores (all threads) and resident memory (server_rss_mb at the
  end, server_peak_rss_mb over the run): what a container of one match
  requests;
- stop_seconds: from SIGTERM, sent while every client is still in the
  battle, to the server's exit (the grace period a supervisor must give);
- log_bytes_per_minute: standard output plus standard error of the server,
  and the route search overflow lines among them;
- route work per second from the server's own counters (/metrics on
  127.0.0.1:6080): searches run, their seconds, the nodes they expanded
  (and search_ns_per_node, the search time per node), searches spared and
  why;
- build confirmation: the time from a build request to its message 99 at
  the builder;
- skirmish only: how many of the user lists and chat lines sent 30 ms apart
  while the others build were handled;
- march only: units built, removed, alive at the end and near the centre.

Run it inside its own network namespace, since it uses TCP port 6001:
  unshare -n bash -c 'ip link set lo up; bench/battle.py --build build --seconds 60'
--build names a build directory with bin/rts-server, bin/rts-map and the
game directory game/ (cfg/ and, for march, maps/expanse.dat: target
rts-generated-maps).
"""

import argparse
import array
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

NOW = time.monotonic
PORT = 6001
ADMIN_PORT = 6080  # the server's /metrics, in the same namespace
CENTRE = (500, 500)
STRIDE = 40  # march: below pathdistance (50)
COSTS = {1: 150, 2: 60, 3: 120, 4: 180}  # skirmish: what a builder pays (cfg/units.dat)


class Walkable:
    """The map's walkable words (little-endian: sizeY, sizeX, start count,
    the starts, then three words per cell, x-major)."""

    def __init__(self, path):
        words = array.array("i")
        with open(path, "rb") as f:
            words.frombytes(f.read())
        self.size_y, self.size_x, starts = words[0], words[1], words[2]
        self.cells = words[3 + 2 * starts + 1::3]

    def open(self, x, y):
        return 0 <= x < self.size_x and 0 <= y < self.size_y and self.cells[x * self.size_y + y] == 1

    def nearest_open(self, x, y):
        for r in range(0, 12):
            for cx in range(x - r, x + r + 1):
                for cy in (range(y - r, y + r + 1) if cx in (x - r, x + r) else (y - r, y + r)):
                    if self.open(cx, cy):
                        return cx, cy
        return x, y


class Client:
    """One player. Reader threads keep its own units, their positions and
    its resources, and a log of (time, channel, text); world updates are
    logged as "M#" alone, since only their times are analysed."""

    def __init__(self, name, udp_updates):
        self.name = name
        self.udp_updates = udp_updates
        self.lock = threading.Lock()
        self.events = []
        self.units = {}  # own unit -> [x, y]
        self.resources = 0
        self.removals = 0
        self.slot = -1
        self.orders = {}  # march: unit -> (goal, position when ordered, time of the last change seen)
        self.alive = True
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind(("127.0.0.1", 0))
        for _ in range(200):
            try:
                self.tcp = socket.create_connection(("127.0.0.1", PORT))
                break
            except OSError:
                time.sleep(0.05)
        else:
            sys.exit("cannot connect to the server")
        self.tcp.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=self.read_tcp, daemon=True).start()
        threading.Thread(target=self.read_udp, daemon=True).start()

    def send(self, text):
        self.tcp.sendall(text.encode() + b"\0")
        return NOW()

    def note(self, t, channel, text):
        fields = text.split("#")
        with self.lock:
            if fields[0] == "M":
                self.events.append((t, channel, "M#"))
                if "R#" in text:
                    tail = text[text.rfind("R#"):].split("#")
                    if len(tail) > 2 and tail[2].lstrip("-").isdigit():
                        self.resources = int(tail[2])
                try:
                    for i in range(int(fields[1])):
                        unit, x, y = (int(f) for f in fields[2 + 3 * i:5 + 3 * i])
                        if unit in self.units:
                            self.units[unit] = [x, y]
                except (IndexError, ValueError):
                    pass  # "-1" (nothing in sight) or a cut datagram
                return
            self.events.append((t, channel, text))
            if fields[0] == "99" and len(fields) >= 6 and fields[4] == str(self.slot):
                self.units[int(fields[3])] = [int(fields[1]), int(fields[2])]
            elif fields[0] == "100" and len(fields) >= 2:
                self.units.pop(int(fields[1]), None)
                self.removals += 1

    def read_tcp(self):
        buf = b""
        while self.alive:
            try:
                data = self.tcp.recv(65536)
            except OSError:
                break
            if not data:
                break
            t = NOW()
            buf += data
            while True:
                if buf.startswith(b"12345#"):  # the start position text ends without a NUL
                    parts = buf.split(b"#", 3)
                    if len(parts) < 4:
                        break
                    text = b"#".join(parts[:3]) + b"#"
                    buf = buf[len(text):]
                else:
                    end = buf.find(b"\0")
                    if end < 0:
                        break
                    text, buf = buf[:end], buf[end + 1:]
                self.note(t, "tcp", text.decode("latin1"))

    def read_udp(self):
        while self.alive:
            try:
                data = self.udp.recv(65536)
            except OSError:
                break
            self.note(NOW(), "udp", data.rstrip(b"\0").decode("latin1"))

    def wait(self, pred, timeout=10.0):
        until = NOW() + timeout
        while NOW() < until:
            with self.lock:
                for e in self.events:
                    if pred(e):
                        return e
            time.sleep(0.005)
        return None

    def snapshot(self):
        with self.lock:
            return list(self.events)

    def own_units(self):
        with self.lock:
            return {u: tuple(p) for u, p in self.units.items()}

    def join(self):
        self.send("1000#%d#x#%s" % (self.udp.getsockname()[1], self.name))
        ev = self.wait(lambda e: e[2].startswith("1000#"))
        if ev is None:
            sys.exit("no welcome for " + self.name)
        self.slot = int(ev[2].split("#")[1])
        if self.udp_updates:
            self.wait(lambda e: e[1] == "udp" and e[2] == "!UDPTEST!")
            self.send("1001#%d" % self.slot)


def pct(values, p):
    if not values:
        return float("nan")
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100.0 * (len(s) - 1))))]


def thread_ticks(pid):
    """Processor ticks per thread name."""
    ticks = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                name, fields = f.read().split(" (", 1)[1].rsplit(")", 1)
        except OSError:
            continue
        fields = fields.split()
        ticks[name] = ticks.get(name, 0) + int(fields[11]) + int(fields[12])
    return ticks


def path_metrics():
    """The server's route counters (rts_path_*) from its /metrics."""
    try:
        with socket.create_connection(("127.0.0.1", ADMIN_PORT), timeout=2) as s:
            s.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            data = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
    except OSError:
        return {}
    out = {}
    for line in data.decode(errors="replace").split("\n"):
        if line.startswith("rts_path_"):
            name, _, value = line.rpartition(" ")
            out[name] = float(value)
    return out


class ServerLog:
    """Counts the bytes of the server's merged standard output and error and
    keeps the times of the route search overflow lines."""

    def __init__(self, stream):
        self.bytes = 0
        self.overflows = []
        threading.Thread(target=self.read, args=(stream,), daemon=True).start()

    def read(self, stream):
        for line in stream:
            self.bytes += len(line)
            if b"NO EMPTY SLOT" in line:
                self.overflows.append(NOW())


def write_skirmish_map(bin_dir, work):
    rnd = random.Random(7)
    n = 1000
    g = [["."] * n for _ in range(n)]
    for _ in range(6000):
        x, y = rnd.randrange(n), rnd.randrange(n)
        if abs(x - 500) < 40 and abs(y - 500) < 40:
            continue
        horizontal = rnd.random() < 0.5
        for k in range(rnd.randint(3, 30)):
            xx, yy = (x + k, y) if horizontal else (x, y + k)
            if xx < n and yy < n:
                g[yy][xx] = "#"
    starts = [(488, 488), (512, 488), (488, 512), (512, 512), (500, 484), (500, 516), (484, 500), (516, 500)]
    for i, (x, y) in enumerate(starts):
        g[y][x] = chr(ord("A") + i)
        g[y + 2][x + 2] = "$"
    text = os.path.join(work, "battle.txt")
    with open(text, "w") as f:
        f.write("; battle: 1000 x 1000, eight starts around the centre\n")
        for row in g:
            f.write("".join(row) + "\n")
    subprocess.run([os.path.join(bin_dir, "rts-map"), "compile", text, os.path.join(work, "maps", "battle.dat")],
                   check=True, stdout=subprocess.DEVNULL)


# ---- skirmish ----------------------------------------------------------------

def skirmish_start(clients):
    for c in clients:
        c.send("1#%d#%d#/ready" % (c.slot, c.slot))
        time.sleep(0.05)
    for c in clients:
        if c.wait(lambda e: e[2].startswith("12345#"), 10) is None:
            sys.exit("no start position for " + c.name)
    # The initial units: eight messages 99.
    for c in clients:
        until = NOW() + 15
        while sum(1 for e in c.snapshot() if e[2].startswith("99#")) < 8 and NOW() < until:
            time.sleep(0.02)


def skirmish(clients, seconds, builds, probes):
    stop = threading.Event()

    def builder(c):
        rnd = random.Random(c.slot)
        next_move = NOW()
        while not stop.is_set():
            t = rnd.choice([1, 2, 2, 3, 3, 4])
            if c.resources >= COSTS[t]:
                builds.append((c.slot, t, c.send("99#%d#%d" % (c.slot, t))))
            if NOW() >= next_move:
                units = sorted(c.own_units())[:20]
                if units:
                    x, y = CENTRE[0] + rnd.randint(-6, 6), CENTRE[1] + rnd.randint(-6, 6)
                    c.send("M#%d#%d#%d#%s" % (len(units), x, y, "#".join(map(str, units))))
                next_move = NOW() + 1.0
            time.sleep(rnd.uniform(0.25, 0.5))

    threads = [threading.Thread(target=builder, args=(c,), daemon=True) for c in clients[:-1]]
    for t in threads:
        t.start()
    probe = clients[-1]
    start = NOW()
    rounds = 0
    while NOW() - start < seconds - 12:
        time.sleep(4)
        rounds += 1
        # 40 user-list requests 30 ms apart.
        first = len(probe.snapshot())
        for _ in range(40):
            probe.send("80#%d" % probe.slot)
            time.sleep(0.03)
        time.sleep(2)
        got = sum(1 for e in probe.snapshot()[first:] if e[2].startswith("U#"))
        probes.append(("user list", 40, got))
        # 40 chat lines 30 ms apart; every client relays all of them.
        tag = "r%d-" % rounds
        for i in range(40):
            probe.send("1#%d#%d#%s%d" % (probe.slot, probe.slot, tag, i))
            time.sleep(0.03)
        time.sleep(4)
        prefix = "1#0#0#%s#%s" % (probe.name, tag)
        for c in clients:
            got = len({e[2] for e in c.snapshot() if e[2].startswith(prefix)})
            probes.append(("chat at " + c.name, 40, got))
    stop.set()
    for t in threads:
        t.join()
    return "probe rounds %d" % rounds


# ---- march -------------------------------------------------------------------

def march_build(c, count, unit_type, builds):
    # One build at a time: each announcement reaches every client before
    # the next text is read.
    for _ in range(count):
        before = len(c.own_units())
        builds.append((c.slot, unit_type, c.send("99#%d#%d" % (c.slot, unit_type))))
        time.sleep(0.03)  # one text per receive
        until = NOW() + 5
        while NOW() < until and len(c.own_units()) <= before:
            time.sleep(0.01)


def order_towards_centre(c, walkable):
    # As a player does: a unit gets its next stride when it has reached its
    # last goal or has not moved for three seconds, until it stands in the
    # centre.
    units = c.own_units()
    now = NOW()
    groups = {}
    for unit, (x, y) in units.items():
        goal, seen_at, changed = c.orders.get(unit, (None, None, 0))
        if seen_at != (x, y):
            changed = now
        if abs(CENTRE[0] - x) <= 12 and abs(CENTRE[1] - y) <= 12:
            continue  # arrived: an order would take its target away, so it fights
        if goal is not None and abs(goal[0] - x) + abs(goal[1] - y) > 3 and now - changed < 3:
            c.orders[unit] = (goal, (x, y), changed)
            continue
        dx, dy = CENTRE[0] - x, CENTRE[1] - y
        d = max(1.0, (dx * dx + dy * dy) ** 0.5)
        step = min(d, STRIDE)
        # Spread over a few cells per unit, on an open cell.
        jx, jy = unit % 5 - 2, unit // 5 % 5 - 2
        goal = walkable.nearest_open(int(x + dx * step / d) + 2 * jx, int(y + dy * step / d) + 2 * jy)
        c.orders[unit] = (goal, (x, y), now)
        groups.setdefault(goal, []).append(unit)
    for (gx, gy), members in groups.items():
        c.send("M#%d#%d#%d#%s" % (len(members), gx, gy, "#".join(map(str, members))))
        time.sleep(0.03)


def march(clients, seconds, walkable, server):
    start = NOW()
    rounds = 0
    while NOW() - start < seconds and server.poll() is None:
        senders = [threading.Thread(target=order_towards_centre, args=(c, walkable)) for c in clients]
        for t in senders:
            t.start()
        for t in senders:
            t.join()
        rounds += 1
        time.sleep(max(0.0, 1.0 - (NOW() - start) % 1.0))
    return "order rounds %d" % rounds


# ---- report ------------------------------------------------------------------

def report_gaps(clients, start, end):
    print("\n== world update gaps (ms) during the battle, per client")
    all_gaps, death_gaps, quiet_gaps = [], [], []
    for c in clients:
        ev = c.snapshot()
        channel = "udp" if c.udp_updates else "tcp"
        ups = [e[0] for e in ev if e[1] == channel and e[2] == "M#" and start <= e[0] <= end]
        deaths = [e[0] for e in ev if e[2].startswith("100#")]
        gaps = []
        for a, b in zip(ups, ups[1:]):
            g = (b - a) * 1000
            gaps.append(g)
            died = any(a <= d <= b + 0.05 for d in deaths)
            (death_gaps if died else quiet_gaps).append(g)
        all_gaps += gaps
        print("%s (%s): updates %d  p50 %.0f  p99 %.0f  max %.0f" % (
            c.name, channel, len(ups), pct(gaps, 50), pct(gaps, 99), max(gaps) if gaps else float("nan")))
    print("all: p50 %.0f  p99 %.0f  max %.0f  (n=%d)" % (
        pct(all_gaps, 50), pct(all_gaps, 99), max(all_gaps) if all_gaps else float("nan"), len(all_gaps)))
    print("gaps with a removal in them: n=%d p50 %.0f p99 %.0f max %.0f" % (
        len(death_gaps), pct(death_gaps, 50), pct(death_gaps, 99), max(death_gaps) if death_gaps else float("nan")))
    print("gaps without: n=%d p50 %.0f p99 %.0f max %.0f" % (
        len(quiet_gaps), pct(quiet_gaps, 50), pct(quiet_gaps, 99), max(quiet_gaps) if quiet_gaps else float("nan")))
    long_gaps = sorted(g for g in all_gaps if g > 300)
    print("gaps over 300 ms: %d %s" % (len(long_gaps), [round(g) for g in long_gaps[-10:]]))
    # Ticks come every 100 ms and send an update only when something changed:
    # a gap that is a whole number of tick periods is ticks with nothing to
    # report; any other long gap is a tick that came late.
    late = [g for g in all_gaps if g > 150 and abs(g - 100 * round(g / 100)) > 12]
    print("gaps over 150 ms: %d, of them not a whole number of ticks (a late tick): %d %s" % (
        sum(1 for g in all_gaps if g > 150), len(late), [round(g) for g in late[:10]]))
    if all_gaps:
        s = sorted(all_gaps)
        print("update_gap_max_ms %.0f update_gap_p99_ms %.0f updates %d" % (s[-1], s[int(len(s) * 0.99)], len(s)))


def report_builds(clients, builds):
    print("\n== build confirmation (ms): request to its message 99 at the builder")
    lat, unmatched = [], 0
    by_slot = {c.slot: c for c in clients}
    for slot, t, sent in builds:
        hit = None
        for e in by_slot[slot].snapshot():
            if e[0] < sent:
                continue
            f = e[2].split("#")
            if f[0] == "99" and len(f) >= 6 and int(f[4]) == slot and int(f[5]) == t:
                hit = e[0]
                break
        if hit is None or hit - sent > 10:
            unmatched += 1
        else:
            lat.append((hit - sent) * 1000)
    print("builds sent %d, confirmed %d (refused or unmatched %d): p50 %.0f  p99 %.0f  max %.0f" % (
        len(builds), len(lat), unmatched, pct(lat, 50), pct(lat, 99), max(lat) if lat else float("nan")))


def resident_memory(pid):
    """VmRSS and VmHWM of the process, in KiB."""
    found = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                found[key] = int(value.split()[0])
    return found


def main():
    parser = argparse.ArgumentParser(description="Eight real clients against the real server in a battle.")
    parser.add_argument("--build", default="build", help="build directory with bin/ and game/ (default build)")
    parser.add_argument("--scenario", choices=("skirmish", "march"), default="skirmish")
    parser.add_argument("--seconds", type=float, default=None, help="battle time (skirmish 60, march 240)")
    parser.add_argument("--players", type=int, default=8)
    parser.add_argument("--tcp-updates", type=int, default=None,
                        help="clients that take world updates by TCP (skirmish half, march none)")
    parser.add_argument("--units", type=int, default=40, help="march: units each player builds")
    parser.add_argument("--type", type=int, default=2, help="march: unit type built (2, the fast scout)")
    args = parser.parse_args()
    seconds = args.seconds if args.seconds is not None else (60 if args.scenario == "skirmish" else 240)
    tcp_updates = args.tcp_updates if args.tcp_updates is not None else (
        args.players // 2 if args.scenario == "skirmish" else 0)
    bin_dir = os.path.abspath(os.path.join(args.build, "bin"))
    game = os.path.abspath(os.path.join(args.build, "game"))

    work = tempfile.mkdtemp(prefix="rts-battle-")
    shutil.copytree(os.path.join(game, "cfg"), os.path.join(work, "cfg"))
    os.makedirs(os.path.join(work, "maps"))
    if args.scenario == "skirmish":
        map_name = "battle"
        write_skirmish_map(bin_dir, work)
    else:
        map_name = "expanse"
        expanse = os.path.join(game, "maps", "expanse.dat")
        if not os.path.exists(expanse):
            sys.exit("%s is missing: build the target rts-generated-maps" % expanse)
        shutil.copy(expanse, os.path.join(work, "maps"))
    server = subprocess.Popen([os.path.join(bin_dir, "rts-server"), map_name, "--admin", "127.0.0.1:%d" % ADMIN_PORT],
                              cwd=work, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    log = ServerLog(server.stdout)
    clients = []
    try:
        clients = [Client("P%d" % i, udp_updates=i >= tcp_updates) for i in range(args.players)]
        for c in clients:
            c.join()
        builds = []  # (slot, type, time sent)
        probes = []  # (kind, sent, handled)
        if args.scenario == "skirmish":
            skirmish_start(clients)
        else:
            walkable = Walkable(os.path.join(work, "maps", "expanse.dat"))
            builders = [threading.Thread(target=march_build, args=(c, args.units, args.type, builds))
                        for c in clients]
            for t in builders:
                t.start()
            for t in builders:
                t.join()
            time.sleep(1)
        built = sum(len(c.own_units()) for c in clients)

        print("%s on %s: %d players, %d with updates by TCP; battle for %.0f s" % (
            args.scenario, map_name, len(clients), tcp_updates, seconds), flush=True)
        log_start = log.bytes
        path_start = path_metrics()
        ticks_start = thread_ticks(server.pid)
        start = NOW()
        if args.scenario == "skirmish":
            activity = skirmish(clients, seconds, builds, probes)
        else:
            activity = march(clients, seconds, walkable, server)
        time.sleep(1)
        end = NOW()
        elapsed = end - start
        ticks_end = thread_ticks(server.pid)
        path_end = path_metrics()
        log_bytes = log.bytes - log_start

        hz = os.sysconf("SC_CLK_TCK")
        cores = {name: (ticks_end[name] - ticks_start.get(name, 0)) / hz / elapsed for name in ticks_end}
        report_gaps(clients, start, end)
        print("\n== removals seen by %s: %d" % (clients[0].name, clients[0].removals))
        alive = sum(len(c.own_units()) for c in clients)
        central = sum(1 for c in clients for x, y in c.own_units().values()
                      if abs(x - CENTRE[0]) <= 20 and abs(y - CENTRE[1]) <= 20)
        print("units built before the battle %d, alive at the end %d (%d within 20 cells of the centre), %s, %.0f s" % (
            built, alive, central, activity, elapsed))
        report_builds(clients, builds)
        if probes:
            print("\n== texts sent 30 ms apart by %s while the others build" % clients[-1].name)
            for kind in sorted({p[0] for p in probes}):
                rows = [p for p in probes if p[0] == kind]
                print("%s: %d of %d handled" % (kind, sum(r[2] for r in rows), sum(r[1] for r in rows)))

        print("\n== server threads and log")
        print("thread cores: " + " ".join("%s %.3f" % (name, c) for name, c in sorted(cores.items())))
        for figure, thread in (("path_thread_cores", "rts-path"), ("sim_thread_cores", "rts-simulation"),
                               ("delivery_thread_cores", "rts-delivery"), ("network_thread_cores", "rts-network")):
            print("%s %.3f" % (figure, cores.get(thread, float("nan"))))
        print("server_cores %.3f" % sum(cores.values()))
        memory = resident_memory(server.pid)
        print("server_rss_mb %.1f server_peak_rss_mb %.1f" % (memory.get("VmRSS", 0) / 1024,
                                                             memory.get("VmHWM", 0) / 1024))
        print("log_bytes_per_minute %.0f" % (log_bytes * 60 / elapsed))
        print("route work in the battle, per second (the server's /metrics):")
        for name in sorted(path_end):
            print("  %s %.3f" % (name, (path_end[name] - path_start.get(name, 0)) / elapsed))
        nodes = path_end.get("rts_path_nodes_expanded_total", 0) - path_start.get("rts_path_nodes_expanded_total", 0)
        seconds = path_end.get("rts_path_search_seconds_total", 0) - path_start.get("rts_path_search_seconds_total", 0)
        if nodes > 0:
            print("search_ns_per_node %.1f" % (seconds * 1e9 / nodes))
        flood = [t for t in log.overflows if t >= start]
        print("route search overflow lines: %d%s" % (len(flood), (", from %.1f s to %.1f s into the battle" % (
            flood[0] - start, flood[-1] - start)) if flood else ""))
        # The stop a supervisor sees: SIGTERM in the middle of the battle.
        sent = NOW()
        server.terminate()
        try:
            server.wait(timeout=60)
            print("stop_seconds %.3f exit_status %d" % (NOW() - sent, server.returncode))
        except subprocess.TimeoutExpired:
            print("stop_seconds over 60 (killed)")
    finally:
        for c in clients:
            c.alive = False
        if server.poll() is None:
            server.kill()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
