#!/usr/bin/env python3
"""Whole-server battle: the real rts-server on the 1000 x 1000 map `expanse`
with eight real clients, each building 40 units in the lobby and sending them
to the centre of the map in strides the server serves (pathdistance), where
they meet and fight. Reports what the players and the operator see:

- path_thread_cores, sim_thread_cores: processor time of the path and
  simulation threads over the battle, in cores (from /proc/PID/task/*/stat;
  the server names its threads, e.g. rts-path and rts-simulation);
- update gaps: the longest and the 99th percentile gap between two world
  updates a client received (UDP), over all clients;
- log_bytes_per_minute: standard output plus standard error of the server.

Run it inside its own network namespace, since it uses TCP port 6001:
  unshare -n bash -c 'ip link set lo up; bench/server_battle.py build/bin/rts-server build/game'
(build/game is the build's game directory, where the build generates expanse).
Options: --seconds (battle time, default 240), --players, --units, --type
(unit type built, default 2, the fast scout, so the armies meet within a
minute or two).
"""

import argparse
import array
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

CENTRE = (500, 500)
STRIDE = 40  # below pathdistance (50)


class Walkable:
    """The map's walkable words (little-endian: sizeY, sizeX, start count,
    the starts, then three words per cell, x-major)."""

    def __init__(self, path):
        words = array.array("i")
        with open(path, "rb") as f:
            words.frombytes(f.read())
        self.size_y, self.size_x, starts = words[0], words[1], words[2]
        first = 3 + 2 * starts
        self.cells = words[first + 1::3]

    def open(self, x, y):
        return 0 <= x < self.size_x and 0 <= y < self.size_y and self.cells[x * self.size_y + y] == 1

    def nearest_open(self, x, y):
        for r in range(0, 12):
            for cx in range(x - r, x + r + 1):
                for cy in (range(y - r, y + r + 1) if cx in (x - r, x + r) else (y - r, y + r)):
                    if self.open(cx, cy):
                        return cx, cy
        return x, y


def wait_port(port, deadline):
    while time.time() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return True
        except OSError:
            time.sleep(0.05)
    return False


class Client:
    def __init__(self, name, stop, walkable):
        self.walkable = walkable
        self.name = name
        self.stop = stop
        self.tcp = socket.create_connection(("127.0.0.1", 6001), timeout=5)
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind(("127.0.0.1", 0))
        self.udp.settimeout(0.2)
        self.buffer = b""
        self.slot = -1
        self.units = {}  # unit -> [x, y]
        self.orders = {}  # unit -> (goal, position when ordered, time of the last change seen)
        self.lock = threading.Lock()
        self.update_times = []
        self.removals = 0
        self.measuring = False

    def send(self, text):
        self.tcp.sendall(text.encode() + b"\0")
        time.sleep(0.03)  # one text per receive

    def texts(self):
        while b"\0" not in self.buffer:
            data = self.tcp.recv(65536)
            if not data:
                raise EOFError
            self.buffer += data
        text, _, self.buffer = self.buffer.partition(b"\0")
        return text.decode(errors="replace")

    def join(self):
        self.send("1000#%d#x#%s" % (self.udp.getsockname()[1], self.name))
        while True:
            text = self.texts()
            if text.startswith("1000#"):
                self.slot = int(text.split("#")[1])
                break
        self.send("1001#%d" % self.slot)

    def read_tcp(self):
        self.tcp.settimeout(0.2)
        while not self.stop.is_set():
            try:
                data = self.tcp.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            if not data:
                return
            self.buffer += data
            while b"\0" in self.buffer:
                text, _, self.buffer = self.buffer.partition(b"\0")
                fields = text.decode(errors="replace").split("#")
                if fields[0] == "99" and len(fields) >= 6 and fields[4] == str(self.slot):
                    with self.lock:
                        self.units[int(fields[3])] = [int(fields[1]), int(fields[2])]
                elif fields[0] == "100" and len(fields) >= 2:
                    with self.lock:
                        self.units.pop(int(fields[1]), None)
                        self.removals += 1

    def read_udp(self):
        while not self.stop.is_set():
            try:
                data, _ = self.udp.recvfrom(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            fields = data.rstrip(b"\0").decode(errors="replace").split("#")
            if fields[0] != "M":
                continue
            if self.measuring:
                self.update_times.append(time.time())
            if fields[1] != "-1":
                with self.lock:
                    for i in range(int(fields[1])):
                        unit, x, y = fields[2 + 3 * i: 5 + 3 * i]
                        if int(unit) in self.units:
                            self.units[int(unit)] = [int(x), int(y)]

    def build(self, count, unit_type):
        # One build at a time: the server takes one text per receive, and
        # each announcement reaches every client before the next text is read.
        for _ in range(count):
            with self.lock:
                before = len(self.units)
            self.send("99#%d#%d" % (self.slot, unit_type))
            deadline = time.time() + 5
            while time.time() < deadline:
                with self.lock:
                    if len(self.units) > before:
                        break
                time.sleep(0.01)

    def order_towards_centre(self):
        # As a player does: a unit gets its next stride when it has reached
        # its last goal or has not moved for three seconds, until it stands
        # in the centre.
        with self.lock:
            units = {u: tuple(p) for u, p in self.units.items()}
        if not units:
            return
        now = time.time()
        groups = {}
        for unit, (x, y) in units.items():
            goal, seen_at, changed = self.orders.get(unit, (None, None, 0))
            if seen_at != (x, y):
                changed = now
            if abs(CENTRE[0] - x) <= 12 and abs(CENTRE[1] - y) <= 12:
                continue  # arrived: an order would take its target away, so it fights
            if goal is not None and abs(goal[0] - x) + abs(goal[1] - y) > 3 and now - changed < 3:
                self.orders[unit] = (goal, (x, y), changed)
                continue
            dx, dy = CENTRE[0] - x, CENTRE[1] - y
            d = max(1.0, (dx * dx + dy * dy) ** 0.5)
            step = min(d, STRIDE)
            # Spread over a few cells per unit, on an open cell.
            jx, jy = unit % 5 - 2, unit // 5 % 5 - 2
            goal = self.walkable.nearest_open(int(x + dx * step / d) + 2 * jx, int(y + dy * step / d) + 2 * jy)
            self.orders[unit] = (goal, (x, y), now)
            groups.setdefault(goal, []).append(unit)
        for (gx, gy), members in groups.items():
            self.send("M#%d#%d#%d#%s" % (len(members), gx, gy, "#".join(map(str, members))))


def thread_ticks(pid):
    """Processor ticks per thread name."""
    ticks = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
            name, fields = f.read().split(" (", 1)[1].rsplit(")", 1)
        fields = fields.split()
        ticks[name] = ticks.get(name, 0) + int(fields[11]) + int(fields[12])
    return ticks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("server")
    parser.add_argument("game", help="directory with cfg/ and maps/expanse.dat (the build's game directory, BUILD/game)")
    parser.add_argument("--seconds", type=float, default=240)
    parser.add_argument("--players", type=int, default=8)
    parser.add_argument("--units", type=int, default=40)
    parser.add_argument("--type", type=int, default=2)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="rts-battle-")
    shutil.copytree(os.path.join(args.game, "cfg"), os.path.join(work, "cfg"))
    os.makedirs(os.path.join(work, "maps"))
    shutil.copy(os.path.join(args.game, "maps", "expanse.dat"), os.path.join(work, "maps"))
    out = open(os.path.join(work, "stdout.log"), "wb")
    err = open(os.path.join(work, "stderr.log"), "wb")
    server = subprocess.Popen([os.path.abspath(args.server), "expanse"], cwd=work, stdin=subprocess.PIPE,
                              stdout=out, stderr=err)
    stop = threading.Event()
    try:
        if not wait_port(6001, time.time() + 20):
            sys.exit("server did not listen")
        walkable = Walkable(os.path.join(work, "maps", "expanse.dat"))
        clients = [Client("bot%d" % i, stop, walkable) for i in range(args.players)]
        for c in clients:
            c.join()
        readers = []
        for c in clients:
            for target in (c.read_tcp, c.read_udp):
                t = threading.Thread(target=target, daemon=True)
                t.start()
                readers.append(t)
        builders = [threading.Thread(target=c.build, args=(args.units, args.type)) for c in clients]
        for t in builders:
            t.start()
        for t in builders:
            t.join()
        time.sleep(1)
        built = sum(len(c.units) for c in clients)

        log_start = os.path.getsize(err.name) + os.path.getsize(out.name)
        ticks_start = thread_ticks(server.pid)
        start = time.time()
        for c in clients:
            c.measuring = True
        orders = 0
        while time.time() - start < args.seconds and server.poll() is None:
            senders = [threading.Thread(target=c.order_towards_centre) for c in clients]
            for t in senders:
                t.start()
            for t in senders:
                t.join()
            orders += 1
            time.sleep(max(0.0, 1.0 - (time.time() - start) % 1.0))
        elapsed = time.time() - start
        ticks_end = thread_ticks(server.pid)
        log_bytes = os.path.getsize(err.name) + os.path.getsize(out.name) - log_start
        for c in clients:
            c.measuring = False
        hz = os.sysconf("SC_CLK_TCK")
        cores = {name: (ticks_end[name] - ticks_start.get(name, 0)) / hz / elapsed for name in ticks_end}
        gaps = []
        for c in clients:
            gaps += [b - a for a, b in zip(c.update_times, c.update_times[1:])]
        gaps.sort()
        alive = sum(len(c.units) for c in clients)
        central = sum(1 for c in clients for x, y in c.units.values()
                      if abs(x - CENTRE[0]) <= 20 and abs(y - CENTRE[1]) <= 20)
        print("units built %d, removed %d, alive at the end %d (%d within 20 cells of the centre), "
              "order rounds %d, %.0f s" % (built, clients[0].removals, alive, central, orders, elapsed))
        print("thread cores: " + " ".join("%s %.3f" % (name, c) for name, c in sorted(cores.items())))
        print("path_thread_cores %.3f" % cores.get("rts-path", float("nan")))
        print("sim_thread_cores %.3f" % cores.get("rts-simulation", float("nan")))
        print("delivery_thread_cores %.3f" % cores.get("rts-delivery", float("nan")))
        print("network_thread_cores %.3f" % cores.get("rts-network", float("nan")))
        if gaps:
            print("update_gap_max_ms %.0f update_gap_p99_ms %.0f updates %d" %
                  (1000 * gaps[-1], 1000 * gaps[int(len(gaps) * 0.99)], len(gaps)))
        print("log_bytes_per_minute %.0f" % (log_bytes * 60 / elapsed))
    finally:
        stop.set()
        server.kill()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
