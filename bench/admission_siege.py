#!/usr/bin/env python3
"""Admission under hostile peers, for two server binaries in one run.

Runs each binary on a copy of a game directory and reports what a real
player sees:

  squatters  30 peers from 10 addresses (127.0.0.2..11) send a hello and
             then nothing, and connect again whenever they are closed; a
             player from 127.0.0.20 arrives a second later, sends its hello
             and one text. Figure: seconds until its welcome (capped).
  siege      1,000 silent connections from 127.0.0.1 that reconnect when
             closed; 15 players join one after another, each leaving again
             once welcomed. Figure: joins welcomed within 5 s.

Both need loopback addresses, so run it in a network namespace of its own:

  unshare -n bash -c 'ip link set lo up; bench/admission_siege.py \\
      --before OLD/rts-server --after build/bin/rts-server --game build/game'
"""

import argparse
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time


def start_server(binary, game):
    work = tempfile.mkdtemp(prefix="rts-siege-")
    for part in ("cfg", "maps"):
        shutil.copytree(os.path.join(game, part), os.path.join(work, part))
    proc = subprocess.Popen([os.path.abspath(binary), "--port", "0", "arena"], cwd=work, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    for line in proc.stdout:
        match = re.search(r"network: listening on [0-9.]+:(\d+)", line)
        if match:
            threading.Thread(target=lambda: [None for _ in proc.stdout], daemon=True).start()
            return proc, int(match.group(1)), work
    raise RuntimeError("server did not start")


def stop_server(proc, work):
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    shutil.rmtree(work, ignore_errors=True)


def hello(name):
    return ("1000#40000#x#%s" % name).encode() + b"\0"


class Crowd:
    """Peers that connect, optionally send a hello, say nothing more and
    connect again once the server closes them."""

    def __init__(self, port, sources, with_hello):
        self.port, self.sources, self.with_hello = port, sources, with_hello
        self.stop = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def connect(self, source, index):
        s = socket.socket()
        s.setblocking(False)
        try:
            s.bind((source, 0))
            s.connect_ex(("127.0.0.1", self.port))
        except OSError:
            s.close()
            return None
        return [s, source, index, False]

    def run(self):
        peers = [self.connect(src, i) for i, src in enumerate(self.sources)]
        while not self.stop:
            live = [p for p in peers if p]
            readable, writable, _ = select.select([p[0] for p in live],
                                                  [p[0] for p in live if not p[3]], [], 0.2)
            for i, p in enumerate(peers):
                if p is None:
                    peers[i] = self.connect(self.sources[i], i)
                    continue
                if p[0] in writable and not p[3]:
                    p[3] = True
                    if self.with_hello:
                        try:
                            p[0].send(hello("squat%d" % i))
                        except OSError:
                            pass
                if p[0] in readable:
                    try:
                        data = p[0].recv(4096)
                    except OSError:
                        data = b""
                    if not data:  # closed: come back
                        p[0].close()
                        peers[i] = self.connect(self.sources[i], i)
        for p in peers:
            if p:
                p[0].close()


def wait_welcome(sock, timeout):
    deadline = time.monotonic() + timeout
    data = b""
    while time.monotonic() < deadline:
        r, _, _ = select.select([sock], [], [], max(0.0, deadline - time.monotonic()))
        if not r:
            break
        chunk = sock.recv(4096)
        if not chunk:
            return False
        data += chunk
        if b"1000#" in data:
            return True
    return False


def squatters(binary, game, cap):
    proc, port, work = start_server(binary, game)
    crowd = Crowd(port, ["127.0.0.%d" % (2 + i % 10) for i in range(30)], True)
    time.sleep(1.0)
    began = time.monotonic()
    player = socket.socket()
    player.bind(("127.0.0.20", 0))
    player.connect(("127.0.0.1", port))
    player.send(hello("player"))
    player.send(b"1#0#0#hi\0")
    welcomed = wait_welcome(player, cap)
    seconds = time.monotonic() - began
    player.close()
    crowd.stop = True
    crowd.thread.join()
    stop_server(proc, work)
    return seconds if welcomed else None


def siege(binary, game):
    proc, port, work = start_server(binary, game)
    crowd = Crowd(port, ["127.0.0.1"] * 1000, False)
    time.sleep(2.0)
    welcomed = 0
    for i in range(15):
        player = socket.socket()
        player.settimeout(5)
        try:
            player.connect(("127.0.0.1", port))
            player.send(hello("join%d" % i))
            welcomed += wait_welcome(player, 5.0)
        except OSError:
            pass
        player.close()
        time.sleep(0.2)
    crowd.stop = True
    crowd.thread.join()
    stop_server(proc, work)
    return welcomed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--before", required=True, help="the reference server binary")
    parser.add_argument("--after", required=True, help="the server binary measured against it")
    parser.add_argument("--game", required=True, help="a game directory with cfg/ and maps/arena.dat")
    parser.add_argument("--cap", type=float, default=200.0, help="longest wait for the player's welcome, s")
    parser.add_argument("--siege-only", action="store_true", help="skip the squatters (they take minutes)")
    args = parser.parse_args()
    results = {}
    for label, binary in (("before", args.before), ("after", args.after)):
        results[label] = (None if args.siege_only else squatters(binary, args.game, args.cap),
                          siege(binary, args.game))
        wait, joins = results[label]
        shown = "%.1f s" % wait if wait is not None else "none within %.0f s" % args.cap
        print("%-6s player's welcome against 30 squatters: %s; first joins under siege: %d of 15"
              % (label, shown, joins), flush=True)
    before_wait = results["before"][0] or args.cap
    after_wait = results["after"][0] or args.cap
    print("speedup of the player's welcome: %.2fx (a missing welcome counts as %.0f s)"
          % (before_wait / after_wait, args.cap))
    return 0


if __name__ == "__main__":
    sys.exit(main())
