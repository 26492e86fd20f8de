#!/usr/bin/env python3
"""Eight real clients against the real server in a battle on a 1000 x 1000 map.

usage: delivery_battle.py BUILD_BIN_DIR GAME_DIR SECONDS
(run it where nothing else uses TCP port 6001, e.g. in a network namespace
of its own: unshare -n bash -c 'ip link set lo up; python3 ...')

The map has scattered walls and eight start cells around its centre, so the
first units meet at once; four clients take their world updates by UDP,
four by TCP. Seven players build what they can pay for and send their units
to the centre; the eighth sends 40 user-list requests and 40 chat lines 30 ms
apart every few seconds.

Measures per client the gaps between world updates, the time from a build
request to its message 99, and whether texts sent 30 ms apart by one client
while the others build are all handled (user lists, chat lines).
"""
import os, random, shutil, socket, statistics, subprocess, sys, tempfile, threading, time

BIN, GAME, SECONDS = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), float(sys.argv[3])
SERVER = os.path.join(BIN, "rts-server")
NOW = time.monotonic


class Client:
    def __init__(self, name, udp):
        self.name = name
        self.use_udp = udp
        self.events = []  # (time, channel, text)
        self.lock = threading.Lock()
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind(("127.0.0.1", 0))
        for _ in range(200):
            try:
                self.tcp = socket.create_connection(("127.0.0.1", 6001))
                break
            except OSError:
                time.sleep(0.05)
        self.tcp.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.alive = True
        threading.Thread(target=self.read_tcp, daemon=True).start()
        threading.Thread(target=self.read_udp, daemon=True).start()
        self.slot = -1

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
                if buf.startswith(b"12345#"):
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
                with self.lock:
                    self.events.append((t, "tcp", text.decode("latin1")))

    def read_udp(self):
        while self.alive:
            try:
                data = self.udp.recv(65536)
            except OSError:
                break
            with self.lock:
                self.events.append((NOW(), "udp", data.rstrip(b"\0").decode("latin1")))

    def send(self, text):
        self.tcp.sendall(text.encode() + b"\0")
        return NOW()

    def wait(self, pred, timeout=10.0, start=0):
        until = NOW() + timeout
        while NOW() < until:
            with self.lock:
                for i in range(start, len(self.events)):
                    if pred(self.events[i]):
                        return i, self.events[i]
            time.sleep(0.005)
        return None, None

    def snapshot(self):
        with self.lock:
            return list(self.events)


def pct(values, p):
    if not values:
        return float("nan")
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100.0 * (len(s) - 1))))]


def write_map(work):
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
    subprocess.run([os.path.join(BIN, "rts-map"), "compile", text, os.path.join(work, "maps", "battle.dat")],
                   check=True, stdout=subprocess.DEVNULL)


def main():
    work = tempfile.mkdtemp(prefix="battle-")
    shutil.copytree(os.path.join(GAME, "cfg"), os.path.join(work, "cfg"))
    os.makedirs(os.path.join(work, "maps"))
    write_map(work)
    server = subprocess.Popen([SERVER, "battle"], cwd=work, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    log = []
    threading.Thread(target=lambda: [log.append((NOW(), l)) for l in server.stdout], daemon=True).start()
    time.sleep(0.5)

    clients = []
    for i in range(8):
        c = Client("P%d" % i, udp=i < 4)
        c.send("1000#%d#x#%s" % (c.udp.getsockname()[1], c.name))
        _, ev = c.wait(lambda e: e[2].startswith("1000#"))
        c.slot = int(ev[2].split("#")[1])
        if c.use_udp:
            _, _ = c.wait(lambda e: e[1] == "udp" and e[2] == "!UDPTEST!")
            c.send("1001#%d" % c.slot)
        clients.append(c)
    for c in clients:
        c.send("1#%d#%d#/ready" % (c.slot, c.slot))
        time.sleep(0.05)
    for c in clients:
        idx, _ = c.wait(lambda e: e[2].startswith("12345#"), 10)
        assert idx is not None, "no start position for " + c.name
    # The initial units: eight messages 99.
    for c in clients:
        got = 0
        until = NOW() + 15
        while got < 8 and NOW() < until:
            got = sum(1 for e in c.snapshot() if e[2].startswith("99#"))
            time.sleep(0.02)
    battle_start = NOW()
    print("match running; battle for %.0f s" % SECONDS, flush=True)

    # Own units (from messages 99 seen by each client) and resources (R# of updates).
    def own_units(c):
        units = set()
        for e in c.snapshot():
            f = e[2].split("#")
            if f[0] == "99" and len(f) >= 6 and int(f[4]) == c.slot:
                units.add(int(f[3]))
            elif f[0] == "100" and len(f) >= 2:
                units.discard(int(f[1]))
        return sorted(units)

    def resources(c):
        for e in reversed(c.snapshot()):
            if e[2].startswith("M#") and "R#" in e[2]:
                tail = e[2][e[2].rfind("R#"):].split("#")
                return int(tail[2])
        return 0

    builds = []  # (slot, type, time sent)
    costs = {1: 150, 2: 60, 3: 120, 4: 180}
    probes = []  # (kind, sent, answered)
    stop = threading.Event()
    cx, cy = 500, 500

    def builder(c):
        rnd = random.Random(c.slot)
        next_move = NOW()
        while not stop.is_set():
            t = rnd.choice([1, 2, 2, 3, 3, 4])
            if resources(c) >= costs[t]:
                builds.append((c.slot, t, c.send("99#%d#%d" % (c.slot, t))))
            if NOW() >= next_move:
                units = own_units(c)[:20]
                if units:
                    x, y = cx + rnd.randint(-6, 6), cy + rnd.randint(-6, 6)
                    c.send("M#%d#%d#%d#%s" % (len(units), x, y, "#".join(map(str, units))))
                next_move = NOW() + 1.0
            time.sleep(rnd.uniform(0.25, 0.5))

    threads = [threading.Thread(target=builder, args=(c,), daemon=True) for c in clients[:7]]
    for t in threads:
        t.start()

    probe = clients[7]
    rounds = 0
    while NOW() - battle_start < SECONDS - 12:
        time.sleep(4)
        rounds += 1
        # 40 user-list requests 30 ms apart.
        start = len(probe.snapshot())
        for i in range(40):
            probe.send("80#%d" % probe.slot)
            time.sleep(0.03)
        time.sleep(2)
        got = sum(1 for e in probe.snapshot()[start:] if e[2].startswith("U#"))
        probes.append(("user list", 40, got))
        # 40 chat lines 30 ms apart; every client relays all of them.
        tag = "r%d-" % rounds
        for i in range(40):
            probe.send("1#%d#%d#%s%d" % (probe.slot, probe.slot, tag, i))
            time.sleep(0.03)
        time.sleep(4)
        for c in clients:
            got = len({e[2] for e in c.snapshot() if e[2].startswith("1#0#0#P7#" + tag)})
            probes.append(("chat at " + c.name, 40, got))
    stop.set()
    time.sleep(1)
    battle_end = NOW()

    # ---- Analysis ------------------------------------------------------------
    print("\n== world update gaps (ms) during the battle, per client")
    all_gaps, death_gaps, quiet_gaps = [], [], []
    for c in clients:
        ev = c.snapshot()
        channel = "udp" if c.use_udp else "tcp"
        ups = [e[0] for e in ev if e[1] == channel and e[2].startswith("M#") and battle_start <= e[0] <= battle_end]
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
    print("all: p50 %.0f  p99 %.0f  max %.0f  (n=%d)" % (pct(all_gaps, 50), pct(all_gaps, 99), max(all_gaps), len(all_gaps)))
    print("gaps with a removal in them: n=%d p50 %.0f p99 %.0f max %.0f" % (
        len(death_gaps), pct(death_gaps, 50), pct(death_gaps, 99), max(death_gaps) if death_gaps else float("nan")))
    print("gaps without: n=%d p50 %.0f p99 %.0f max %.0f" % (
        len(quiet_gaps), pct(quiet_gaps, 50), pct(quiet_gaps, 99), max(quiet_gaps) if quiet_gaps else float("nan")))
    long_gaps = sorted(g for g in all_gaps if g > 300)
    print("gaps over 300 ms: %d %s" % (len(long_gaps), [round(g) for g in long_gaps[-10:]]))

    removals = sum(1 for e in clients[0].snapshot() if e[2].startswith("100#"))
    print("\n== removals seen by P0: %d" % removals)

    print("\n== build confirmation (ms): request to its message 99 at the builder")
    lat, unmatched = [], 0
    for slot, t, sent in builds:
        c = clients[slot]
        ev = c.snapshot()
        hit = None
        for e in ev:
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

    print("\n== texts sent 30 ms apart by P7 while the others build")
    for kind in sorted({p[0] for p in probes}):
        rows = [p for p in probes if p[0] == kind]
        print("%s: %d of %d handled" % (kind, sum(r[2] for r in rows), sum(r[1] for r in rows)))

    server.kill()
    for c in clients:
        c.alive = False
    # Ticks come every 100 ms and send an update only when something changed:
    # a gap that is a whole number of tick periods is ticks with nothing to
    # report; any other long gap is a tick that came late.
    late = [g for g in all_gaps if g > 150 and abs(g - 100 * round(g / 100)) > 12]
    print("gaps over 150 ms: %d, of them not a whole number of ticks (a late tick): %d %s" % (
        sum(1 for g in all_gaps if g > 150), len(late), [round(g) for g in late[:10]]))
    flood = [t for t, l in log if b"NO EMPTY SLOT" in l]
    print("route search overflow lines: %d%s" % (len(flood), (", from %.1f s to %.1f s into the battle" % (
        flood[0] - battle_start, flood[-1] - battle_start)) if flood else ""))
    shutil.rmtree(work, ignore_errors=True)


main()
