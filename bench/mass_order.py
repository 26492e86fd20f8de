#!/usr/bin/env python3
"""A mass order: the real server on the generated map `expanse`, eight
clients that build --units units between them in the lobby (builds are free
there), then order all of them at once to a goal --stride cells towards the
centre. Reports how many of the ordered units have moved (appeared in a
world update's move section) after 0.2, 1, 2, 5, 10 s and the whole
window, and the median time to the first move of the lowest and the
highest 10 % of the unit indices.

Run it inside its own network namespace, since it uses TCP port 6001:
  unshare -n bash -c 'ip link set lo up; bench/mass_order.py --build build'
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

NOW = time.monotonic
PORT = 6001
CENTRE = (500, 500)
IDS_PER_ORDER = 150  # keeps an order text well below the 1024-byte limit


def open_cells(path):
    """The map's walkable words (sizeY, sizeX, start count, the starts, then
    three words per cell, x-major) and its starts."""
    words = array.array("i")
    with open(path, "rb") as f:
        words.frombytes(f.read())
    size_y, size_x, count = words[0], words[1], words[2]
    cells = words[3 + 2 * count + 1::3]

    def walkable(x, y):
        return 0 <= x < size_x and 0 <= y < size_y and cells[x * size_y + y] == 1
    return walkable


def nearest_open(walkable, x, y):
    for r in range(0, 30):
        for cx in range(x - r, x + r + 1):
            for cy in (range(y - r, y + r + 1) if cx in (x - r, x + r) else (y - r, y + r)):
                if walkable(cx, cy):
                    return cx, cy
    return x, y


class Client:
    def __init__(self, name, moved, built):
        self.name = name
        self.moved = moved  # unit -> time of the first move seen after the orders (shared)
        self.built = built  # unit -> (x, y, owner) (shared)
        self.lock = threading.Lock()
        self.ordered_at = None
        self.slot = -1
        self.probe = threading.Event()
        self.welcome = threading.Event()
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

    def note(self, text):
        fields = text.split("#")
        if fields[0] == "M":
            t = NOW()
            try:
                for i in range(int(fields[1])):
                    unit = int(fields[2 + 3 * i])
                    with self.lock:
                        if self.ordered_at is not None and unit not in self.moved:
                            self.moved[unit] = t
            except (IndexError, ValueError):
                pass  # "-1": nothing moved
        elif fields[0] == "99" and len(fields) >= 6:
            self.built[int(fields[3])] = (int(fields[1]), int(fields[2]), int(fields[4]))
        elif fields[0] == "1000" and len(fields) >= 2:
            self.slot = int(fields[1])
            self.welcome.set()

    def read_tcp(self):
        buf = b""
        while True:
            try:
                data = self.tcp.recv(65536)
            except OSError:
                return
            if not data:
                return
            buf += data
            while True:
                if buf.startswith(b"12345#"):
                    parts = buf.split(b"#", 3)
                    if len(parts) < 4:
                        break
                    buf = parts[3]
                    continue
                end = buf.find(b"\0")
                if end < 0:
                    break
                text, buf = buf[:end], buf[end + 1:]
                self.note(text.decode("latin1"))

    def read_udp(self):
        while True:
            try:
                data = self.udp.recv(65536)
            except OSError:
                return
            text = data.rstrip(b"\0").decode("latin1")
            if text == "!UDPTEST!":
                self.probe.set()
            else:
                self.note(text)

    def join(self):
        self.send("1000#%d#x#%s" % (self.udp.getsockname()[1], self.name))
        if not self.welcome.wait(10):
            sys.exit("no welcome for " + self.name)
        if self.probe.wait(5):
            self.send("1001#%d" % self.slot)


def main():
    parser = argparse.ArgumentParser(description="Thousands of units ordered at once, and how many move.")
    parser.add_argument("--build", default="build", help="build directory with bin/ and game/")
    parser.add_argument("--units", type=int, default=5000, help="units built, over eight players")
    parser.add_argument("--type", type=int, default=2, help="unit type built (2, the scout)")
    parser.add_argument("--stride", type=int, default=40, help="cells from a unit towards the centre")
    parser.add_argument("--seconds", type=float, default=20, help="time watched after the orders")
    parser.add_argument("--server-args", default="", help="further options of rts-server, space-separated")
    args = parser.parse_args()
    bin_dir = os.path.abspath(os.path.join(args.build, "bin"))
    game = os.path.abspath(os.path.join(args.build, "game"))
    expanse = os.path.join(game, "maps", "expanse.dat")
    if not os.path.exists(expanse):
        sys.exit("%s is missing: build the target rts-generated-maps" % expanse)
    walkable = open_cells(expanse)

    work = tempfile.mkdtemp(prefix="rts-mass-")
    shutil.copytree(os.path.join(game, "cfg"), os.path.join(work, "cfg"))
    os.makedirs(os.path.join(work, "maps"))
    shutil.copy(expanse, os.path.join(work, "maps"))
    server = subprocess.Popen([os.path.join(bin_dir, "rts-server"), "expanse"] + args.server_args.split(),
                              cwd=work, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        moved, built = {}, {}
        clients = [Client("P%d" % i, moved, built) for i in range(8)]
        for c in clients:
            c.join()

        # Builds in the lobby, each player its share, resent until placed.
        share = [args.units // 8 + (1 if i < args.units % 8 else 0) for i in range(8)]
        # A batch at a time per player, the next once the last is placed (or
        # after a pause, when a build was lost).
        start = NOW()
        awaited = [0] * 8
        sent_at = [0.0] * 8
        while NOW() - start < 180:
            owned = [0] * 8
            for _, _, o in list(built.values()):
                owned[o] += 1
            if sum(owned) >= args.units or all(owned[c.slot] >= s for c, s in zip(clients, share)):
                break
            for i, c in enumerate(clients):
                missing = share[i] - owned[c.slot]
                if missing > 0 and (owned[c.slot] >= awaited[i] or NOW() - sent_at[i] > 1.5):
                    batch = min(missing, 20)
                    for _ in range(batch):
                        c.send("99#%d#%d" % (c.slot, args.type))
                    awaited[i] = owned[c.slot] + batch
                    sent_at[i] = NOW()
            time.sleep(0.02)
        units = dict(built)
        print("units built %d in %.1f s (the server places a unit on or beside its owner's start)" % (
            len(units), NOW() - start), flush=True)
        time.sleep(1)

        # Every unit ordered at once: groups of IDS_PER_ORDER, each to a goal
        # a stride towards the centre.
        orders = []
        for c in clients:
            own = sorted(u for u, (_, _, o) in units.items() if o == c.slot)
            for k in range(0, len(own), IDS_PER_ORDER):
                group = own[k:k + IDS_PER_ORDER]
                x, y, _ = units[group[0]]
                dx, dy = CENTRE[0] - x, CENTRE[1] - y
                d = max(1.0, (dx * dx + dy * dy) ** 0.5)
                goal = nearest_open(walkable, int(x + dx * args.stride / d), int(y + dy * args.stride / d))
                orders.append((c, "M#%d#%d#%d#%s" % (len(group), goal[0], goal[1], "#".join(map(str, group)))))
        ordered = NOW()
        for c in clients:
            with c.lock:
                c.ordered_at = ordered
        # One text per receive: the clients take turns, 10 ms apart.
        for c, text in orders:
            c.send(text)
            time.sleep(0.01)
        sent = NOW() - ordered
        time.sleep(args.seconds)

        times = {}
        for u, t in list(moved.items()):
            if u in units:
                times[u] = t - ordered
        marks = [m for m in (0.2, 1, 2, 5, 10) if m < args.seconds] + [args.seconds]
        print("ordered %d units in %d texts over %.2f s; units moving after:" % (len(units), len(orders), sent))
        for m in marks:
            n = sum(1 for t in times.values() if t <= m)
            print("  %5.1f s: %5d (%.1f %%)" % (m, n, 100.0 * n / max(1, len(units))))
        ranked = sorted(units)
        tenth = max(1, len(ranked) // 10)
        for label, part in (("lowest", ranked[:tenth]), ("highest", ranked[-tenth:])):
            first = sorted(times[u] for u in part if u in times)
            median = first[len(first) // 2] if first else float("nan")
            print("first move of the %s 10 %% of indices (%d-%d): %d of %d moved, median %.1f s" % (
                label, part[0], part[-1], len(first), len(part), median))
        print("mass_order_moving_after_10s %d" % sum(1 for t in times.values() if t <= 10))
    finally:
        server.kill()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
