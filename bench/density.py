#!/usr/bin/env python3
"""Density: how many busy large-map matches one machine holds.

For each N of --steps it starts N real servers, each in a network namespace
of its own (`ip netns add`, so every server keeps TCP port 6001 to itself),
and in each namespace one `rts-bot --count 8` process that plays a match on
the server's map (the generated 1000 x 1000 `expanse` by default: eight
starts 400 cells apart, so the bots build and march across the map for
minutes, and the route thread stays busy). After --warmup seconds it
measures for --seconds:

- the processor time of the servers and of the bot processes, in cores
  (from /proc/PID/task/*/schedstat), and what the rest of the machine used
  meanwhile (from /proc/stat), since other work may share the machine;
- resident memory of each server and each bot process (VmRSS);
- every client's update lateness: the distance of an update's arrival from
  a whole number of 100 ms ticks since that client's first update in the
  window (a tick with nothing to report sends no update, so only the
  distance counts), p99 and max over all clients;
- the jitter: the distance of each gap between two updates from a whole
  number of ticks, p99 and max; an update whose gap is off by more than
  --threshold-ms is a late tick. Unlike the lateness, the jitter does not
  add up a tick period that is a little longer than 100 ms;
- the mean tick period seen by the clients.

It stops after the first N whose lateness p99 (or jitter p99, with
--stop-on jitter) passes --threshold-ms, or before an N whose memory would
leave less than --keep-free-gb of the machine available. Then it prints
matches per core and per GB of the last N that kept within the threshold.

Before the steps it measures one idle server (no clients) on `arena` and
one on `expanse` for --idle-seconds: resident memory, wake-ups a second
(context switches of all its threads) and processor share.

Runs by hand, as root (network namespaces), with Python 3 alone:
  bench/density.py --build build
  bench/density.py --build build --steps 1,5,20 --seconds 20 --stop-on jitter
Namespaces are named --prefix plus a number and are removed at the end,
also on Ctrl-C or an error. The bots log every text they receive to a
scratch folder, removed at the end unless --keep.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

NOW = time.monotonic
TICK_MS = 100.0
BOTS_PER_MATCH = 8


# ---- processes and namespaces --------------------------------------------------

CREATED = []  # every namespace this run made, for the last clean-up


class Namespaces:
    """Network namespaces of one step, with loopback up."""

    def __init__(self, prefix):
        self.prefix = prefix
        self.names = []

    def add(self):
        name = "%s%d" % (self.prefix, len(self.names))
        subprocess.run(["ip", "netns", "add", name], check=True)
        CREATED.append(name)
        self.names.append(name)
        subprocess.run(["ip", "netns", "exec", name, "ip", "link", "set", "lo", "up"], check=True)
        return name

    def remove_all(self):
        remove_namespaces(self.names)
        self.names = []


def remove_namespaces(names):
    """Ends what still runs in each namespace, then removes it."""
    for name in names:
        pids = subprocess.run(["ip", "netns", "pids", name], capture_output=True, text=True).stdout.split()
        for pid in pids:
            try:
                os.kill(int(pid), signal.SIGKILL)
            except (OSError, ValueError):
                pass
        subprocess.run(["ip", "netns", "delete", name], stderr=subprocess.DEVNULL)


def leftover_namespaces():
    """Namespaces this run made that still exist."""
    listed = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True).stdout.split("\n")
    present = {line.split()[0] for line in listed if line.strip()}
    return [name for name in CREATED if name in present]


def cpu_ns(pid):
    """Processor time of all threads of a process, in nanoseconds."""
    total = 0
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return 0
    for tid in tids:
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return total


def switches(pid):
    """Voluntary and involuntary context switches of all threads."""
    total = 0
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return 0
    for tid in tids:
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except (OSError, ValueError):
            pass
    return total


def rss_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def mem_available_gb():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) / 1048576.0
    return 0.0


def machine_busy_ns():
    """Busy processor time of the whole machine, in nanoseconds."""
    with open("/proc/stat") as f:
        fields = [int(v) for v in f.readline().split()[1:]]
    idle = fields[3] + (fields[4] if len(fields) > 4 else 0)
    # Guest time is counted in user time already.
    busy = sum(fields[:8]) - idle
    return busy * 1e9 / os.sysconf("SC_CLK_TCK")


def start_server(ns, bin_dir, work, map_name, log_path):
    log = open(log_path, "wb")
    proc = subprocess.Popen(["ip", "netns", "exec", ns, os.path.join(bin_dir, "rts-server"), map_name],
                            cwd=work, stdin=subprocess.PIPE, stdout=log, stderr=subprocess.STDOUT)
    log.close()
    return proc


def wait_listening(log_path, timeout=20.0):
    until = NOW() + timeout
    while NOW() < until:
        with open(log_path, "rb") as f:
            if b"listening on" in f.read():
                return True
        time.sleep(0.05)
    return False


def stop(procs):
    for p in procs:
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)
    until = NOW() + 10
    for p in procs:
        try:
            p.wait(max(0.1, until - NOW()))
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


# ---- what the clients saw ----------------------------------------------------

def pct(values, p):
    if not values:
        return float("nan")
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100.0 * (len(s) - 1))))]


def read_updates(log_path, offset, start, end):
    """World update arrival times (s, this script's clock) per bot name,
    from an rts-bot --log file ("SECONDS NAME CHANNEL TEXT" per text; the
    seconds count from the bot process's start, at offset)."""
    times = {}
    with open(log_path, "rb") as f:
        for line in f:
            parts = line.split(b" ", 3)
            if len(parts) < 4 or parts[2] not in (b"udp<", b"tcp<") or not parts[3].startswith(b"M#"):
                continue
            try:
                t = float(parts[0]) + offset
            except ValueError:
                continue
            if start <= t <= end:
                times.setdefault(parts[1], []).append(t)
    return times


def tick_distance(ms):
    return abs(ms - TICK_MS * round(ms / TICK_MS))


def client_figures(times):
    """Lateness (from the first update's schedule), jitter (each gap's
    distance from whole ticks) and the ticks the window spans."""
    late, jitter = [], []
    ticks = 0
    for a, b in zip(times, times[1:]):
        gap = (b - a) * 1000
        jitter.append(tick_distance(gap))
        ticks += max(1, round(gap / TICK_MS))
    for t in times[1:]:
        late.append(tick_distance((t - times[0]) * 1000))
    return late, jitter, ticks


# ---- one step ----------------------------------------------------------------

def run_step(n, args, bin_dir, work, scratch):
    spaces = Namespaces("%s%d-" % (args.prefix, n))
    servers, bots = [], []
    offsets = []
    try:
        for i in range(n):
            ns = spaces.add()
            log = os.path.join(scratch, "server-%d-%d.log" % (n, i))
            servers.append((start_server(ns, bin_dir, work, args.map, log), log, ns))
        for p, log, _ in servers:
            if not wait_listening(log):
                raise RuntimeError("a server did not start: %s" % log)
        total = args.warmup + args.seconds + 30
        for i, (_, _, ns) in enumerate(servers):
            log = os.path.join(scratch, "bots-%d-%d.log" % (n, i))
            offsets.append(NOW())
            bots.append((subprocess.Popen(
                ["ip", "netns", "exec", ns, os.path.join(bin_dir, "rts-bot"), "--count", str(BOTS_PER_MATCH),
                 "--maps", os.path.join(work, "maps"), "--units", os.path.join(work, "cfg", "units.dat"),
                 "--seed", str(1 + BOTS_PER_MATCH * i), "--matches", "1000", "--max-seconds", str(int(total)),
                 "--log", log], cwd=scratch, stdout=subprocess.PIPE, stderr=subprocess.STDOUT), log))
        time.sleep(args.warmup)

        server_pids = [p.pid for p, _, _ in servers]
        bot_pids = [p.pid for p, _ in bots]
        start = NOW()
        busy0 = machine_busy_ns()
        srv0 = [cpu_ns(pid) for pid in server_pids]
        bot0 = [cpu_ns(pid) for pid in bot_pids]
        time.sleep(args.seconds)
        srv1 = [cpu_ns(pid) for pid in server_pids]
        bot1 = [cpu_ns(pid) for pid in bot_pids]
        busy1 = machine_busy_ns()
        end = NOW()
        srv_rss = [rss_kb(pid) for pid in server_pids]
        bot_rss = [rss_kb(pid) for pid in bot_pids]
        died = sum(1 for p, _, _ in servers if p.poll() is not None)
        bots_ended = sum(1 for p, _ in bots if p.poll() is not None)
    finally:
        stop([p for p, _ in bots])
        stop([p for p, _, _ in servers])
        spaces.remove_all()

    elapsed = end - start
    late, jitter = [], []
    clients = ticks = updates = 0
    spanned = 0.0
    for (_, log), offset in zip(bots, offsets):
        for times in read_updates(log, offset, start, end).values():
            clients += 1
            a, b, c = client_figures(times)
            late += a
            jitter += b
            ticks += c
            spanned += times[-1] - times[0]
            updates += len(times)
    srv_cores = (sum(srv1) - sum(srv0)) / 1e9 / elapsed
    bot_cores = (sum(bot1) - sum(bot0)) / 1e9 / elapsed
    other = max(0.0, (busy1 - busy0) / 1e9 / elapsed - srv_cores - bot_cores)
    row = {
        "n": n, "clients": clients, "updates": updates,
        "srv_cores": srv_cores, "bot_cores": bot_cores, "other_cores": other,
        "srv_rss_mb": sum(srv_rss) / 1024.0 / max(1, n), "srv_rss_max_mb": max(srv_rss) / 1024.0,
        "bot_rss_mb": sum(bot_rss) / 1024.0 / max(1, n),
        "late_p99": pct(late, 99), "late_max": max(late) if late else float("nan"),
        "jit_p99": pct(jitter, 99), "jit_max": max(jitter) if jitter else float("nan"),
        "late_ticks": sum(1 for j in jitter if j > args.threshold_ms),
        "period_ms": spanned * 1000 / ticks if ticks else float("nan"),
        "died": died, "bots_ended": bots_ended,
    }
    if args.keep:
        for p, _ in bots:
            out = p.stdout.read().decode(errors="replace") if p.stdout else ""
            with open(os.path.join(scratch, "bots-%d.summary" % n), "a") as f:
                f.write(out)
    return row


FORMAT = "%4s %7s %6s %6s %6s %7s %7s %7s %6s %6s %6s %6s %6s %7s %6s %6s"
HEADER = FORMAT % ("N", "updates", "srv", "bots", "other", "srvMB", "srvMax", "botMB", "late", "late", "jit", "jit",
                   "late", "tick", "m/core", "m/GB")
HEADER2 = FORMAT % ("", "", "cores", "cores", "cores", "each", "", "each", "p99", "max", "p99", "max", "ticks", "ms",
                    "", "")


def per_core(r):
    used = r["srv_cores"] + r["bot_cores"]
    return r["n"] / used if used > 0 else float("nan")


def per_gb(r):
    gb = r["n"] * (r["srv_rss_mb"] + r["bot_rss_mb"]) / 1024
    return r["n"] / gb if gb > 0 else float("nan")


def print_row(r):
    print("%4d %7d %6.2f %6.2f %6.2f %7.1f %7.1f %7.1f %6.1f %6.1f %6.1f %6.1f %6d %7.2f %6.1f %6.1f%s" % (
        r["n"], r["updates"], r["srv_cores"], r["bot_cores"], r["other_cores"], r["srv_rss_mb"],
        r["srv_rss_max_mb"], r["bot_rss_mb"], r["late_p99"], r["late_max"], r["jit_p99"], r["jit_max"],
        r["late_ticks"], r["period_ms"], per_core(r), per_gb(r),
        "" if not (r["died"] or r["bots_ended"]) else "  (%d servers died, %d bot processes ended early)" % (
            r["died"], r["bots_ended"])), flush=True)


# ---- idle servers ------------------------------------------------------------

def idle_figures(args, bin_dir, work, scratch):
    spaces = Namespaces("%sidle-" % args.prefix)
    procs = []
    try:
        for map_name in ("arena", "expanse"):
            ns = spaces.add()
            log = os.path.join(scratch, "idle-%s.log" % map_name)
            procs.append((map_name, start_server(ns, bin_dir, work, map_name, log), log))
        for _, _, log in procs:
            if not wait_listening(log):
                raise RuntimeError("a server did not start: %s" % log)
        time.sleep(2)
        before = [(switches(p.pid), cpu_ns(p.pid)) for _, p, _ in procs]
        start = NOW()
        time.sleep(args.idle_seconds)
        elapsed = NOW() - start
        after = [(switches(p.pid), cpu_ns(p.pid), rss_kb(p.pid)) for _, p, _ in procs]
    finally:
        stop([p for _, p, _ in procs])
        spaces.remove_all()
    print("idle server, no clients, over %.0f s:" % elapsed)
    for (map_name, _, _), (s0, c0), (s1, c1, rss) in zip(procs, before, after):
        print("  %-8s resident %6.1f MB  wake-ups %7.1f /s  cpu %6.3f %% of a core" % (
            map_name, rss / 1024.0, (s1 - s0) / elapsed, (c1 - c0) / 1e7 / elapsed))


# ---- main --------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description="Busy large-map matches per machine, N servers with 8 bots each.")
    parser.add_argument("--build", default="build", help="build directory with bin/ and game/ (default build)")
    parser.add_argument("--steps", default="1,2,5,10,20,40,80,120,160,200,240",
                        help="comma-separated numbers of matches, rising")
    parser.add_argument("--map", default="expanse", help="map of the build's game/maps (default expanse)")
    parser.add_argument("--warmup", type=float, default=20, help="seconds from the bots' start to the window")
    parser.add_argument("--seconds", type=float, default=30, help="measured window per step")
    parser.add_argument("--threshold-ms", type=float, default=15, help="lateness p99 that ends the run")
    parser.add_argument("--stop-on", choices=("lateness", "jitter"), default="lateness",
                        help="which p99 is held against the threshold")
    parser.add_argument("--keep-free-gb", type=float, default=4,
                        help="memory left available to the rest of the machine; a step that would not leave it is not run")
    parser.add_argument("--idle-seconds", type=float, default=10, help="idle server window (0: skip)")
    parser.add_argument("--prefix", default="rtsdens%d-" % os.getpid(), help="namespace name prefix")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder with the logs")
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("density.py needs root for ip netns")
    steps = [int(s) for s in args.steps.split(",") if s.strip()]
    bin_dir = os.path.abspath(os.path.join(args.build, "bin"))
    game = os.path.abspath(os.path.join(args.build, "game"))
    for need in (os.path.join(bin_dir, "rts-server"), os.path.join(bin_dir, "rts-bot"),
                 os.path.join(game, "maps", "%s.dat" % args.map)):
        if not os.path.exists(need):
            sys.exit("%s is missing (build the targets rts-server, rts-bot and rts-generated-maps)" % need)

    # SIGTERM and SIGHUP end the run like Ctrl-C, through the clean-up below.
    def interrupted(signum, frame):
        raise KeyboardInterrupt
    signal.signal(signal.SIGTERM, interrupted)
    signal.signal(signal.SIGHUP, interrupted)

    scratch = tempfile.mkdtemp(prefix="rts-density-")
    work = os.path.join(scratch, "game")
    shutil.copytree(game, work)
    cores = os.cpu_count()
    total_gb = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2 ** 30
    print("machine: %d cores, %.1f GB, %.1f GB available, load %s" % (
        cores, total_gb, mem_available_gb(), " ".join(open("/proc/loadavg").read().split()[:3])), flush=True)
    rows, reason = [], "every step ran"
    try:
        if args.idle_seconds > 0:
            idle_figures(args, bin_dir, work, scratch)
        print("\nmatches on %s, %d bots each; warm-up %.0f s, window %.0f s; stop at %s p99 > %.0f ms" % (
            args.map, BOTS_PER_MATCH, args.warmup, args.seconds, args.stop_on, args.threshold_ms))
        print("late: an update's distance from whole 100 ms ticks since the client's first; jit: of each gap;")
        print("late ticks: gaps off by more than %.0f ms; tick: mean tick period seen;" % args.threshold_ms)
        print("m/core, m/GB: matches per core used and per GB resident, bots included\n")
        print(HEADER)
        print(HEADER2, flush=True)
        per_match_gb = 0.3
        for n in steps:
            if mem_available_gb() - n * per_match_gb < args.keep_free_gb:
                reason = "N=%d would leave less than %.0f GB available (%.2f GB a match)" % (
                    n, args.keep_free_gb, per_match_gb)
                break
            r = run_step(n, args, bin_dir, work, scratch)
            rows.append(r)
            print_row(r)
            per_match_gb = max(0.05, (r["srv_rss_mb"] + r["bot_rss_mb"]) * 1.1 / 1024)
            p99 = r["late_p99"] if args.stop_on == "lateness" else r["jit_p99"]
            if not p99 <= args.threshold_ms:
                reason = "N=%d: %s p99 %.1f ms passes %.0f ms" % (n, args.stop_on, p99, args.threshold_ms)
                break
    except KeyboardInterrupt:
        reason = "interrupted"
    finally:
        # An interrupt in the middle of a step's clean-up leaves namespaces.
        remove_namespaces(leftover_namespaces())
        if args.keep:
            print("logs kept in %s" % scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)

    print("\nstopped: %s" % reason)
    if not rows:
        return
    good = [r for r in rows if (r["late_p99"] if args.stop_on == "lateness" else r["jit_p99"]) <= args.threshold_ms]
    if good:
        r = good[-1]
        print("largest N within the threshold: %d" % r["n"])
    else:
        r = rows[-1]
        print("no step kept within the threshold; the figures of N=%d:" % r["n"])
    srv_gb = r["n"] * r["srv_rss_mb"] / 1024
    print("  matches per core used: %.1f with bots, %.1f servers alone" % (
        per_core(r), r["n"] / r["srv_cores"] if r["srv_cores"] > 0 else float("nan")))
    print("  matches per GB: %.1f with bots, %.1f servers alone" % (per_gb(r), r["n"] / srv_gb))
    print("  for this machine (%d cores, %.0f GB), bots included: %.0f by processor, %.0f by memory" % (
        cores, total_gb, cores * per_core(r), total_gb * per_gb(r)))


if __name__ == "__main__":
    main()
