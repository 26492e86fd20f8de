#!/usr/bin/env python3
"""A stand-in for the fleet's SDK sidecar, for tests: its local REST API on
127.0.0.1 (POST /ready /health /allocate /shutdown, PUT /metadata/label and
/metadata/annotation, GET /gameserver, GET /watch/gameserver streaming),
recording every call as one line "MS METHOD PATH BODY" (MS: Unix time in
milliseconds, BODY the request body as sent, on one line).

What a matchmaker would do (allocate the GameServer with annotations) comes
from the file given with --changes: whenever its contents change, its JSON
{"state": ..., "annotations": {...}} is merged into the GameServer and every
watcher gets it."""

import argparse
import json
import os
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SDK_PREFIX = "agones.dev/sdk-"


class GameServer:
    def __init__(self):
        self.lock = threading.Condition()
        self.version = 0
        self.object = {
            "object_meta": {"name": "stand-in", "namespace": "default", "labels": {}, "annotations": {}},
            "status": {"state": "Scheduled", "address": "127.0.0.1", "ports": []},
        }

    def change(self, apply):
        with self.lock:
            apply(self.object)
            self.version += 1
            self.lock.notify_all()

    def snapshot(self):
        with self.lock:
            return self.version, json.dumps(self.object)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--changes")
    args = parser.parse_args()

    server_state = GameServer()
    log_lock = threading.Lock()
    log = open(args.log, "a", buffering=1)

    def record(method, path, body):
        with log_lock:
            flat = body.replace("\r", " ").replace("\n", " ")
            log.write("%d %s %s %s\n" % (int(time.time() * 1000), method, path, flat))

    def set_state(state):
        return lambda gs: gs["status"].__setitem__("state", state)

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def answer(self, code, body="{}"):
            data = body.encode()
            self.send_response(code)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def body(self):
            length = int(self.headers.get("Content-Length", "0") or 0)
            return self.rfile.read(length).decode("utf-8", "replace") if length else ""

        def do_POST(self):
            body = self.body()
            record("POST", self.path, body)
            states = {"/ready": "Ready", "/allocate": "Allocated", "/shutdown": "Shutdown"}
            if self.path in states:
                server_state.change(set_state(states[self.path]))
            elif self.path != "/health":
                return self.answer(404, '{"error":"Not Found"}')
            self.answer(200)

        def do_PUT(self):
            body = self.body()
            record("PUT", self.path, body)
            kinds = {"/metadata/label": "labels", "/metadata/annotation": "annotations"}
            if self.path not in kinds:
                return self.answer(404, '{"error":"Not Found"}')
            try:
                pair = json.loads(body)
                key, value = pair["key"], pair["value"]
            except (ValueError, KeyError, TypeError):
                return self.answer(400, '{"error":"bad body"}')
            server_state.change(lambda gs: gs["object_meta"][kinds[self.path]].__setitem__(SDK_PREFIX + key, value))
            self.answer(200)

        def do_GET(self):
            record("GET", self.path, "")
            if self.path == "/gameserver":
                return self.answer(200, server_state.snapshot()[1])
            if self.path != "/watch/gameserver":
                return self.answer(404, '{"error":"Not Found"}')
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            seen = -1
            try:
                while True:
                    with server_state.lock:
                        server_state.lock.wait_for(lambda: server_state.version != seen, timeout=1.0)
                    version, text = server_state.snapshot()
                    if version == seen:
                        continue
                    seen = version
                    data = ('{"result":' + text + "}\n").encode()
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
                    self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError):
                pass

    def follow_changes():
        last = None
        while True:
            try:
                with open(args.changes) as f:
                    text = f.read()
            except OSError:
                text = None
            if text and text != last:
                last = text
                change = json.loads(text)

                def apply(gs, change=change):
                    if "state" in change:
                        gs["status"]["state"] = change["state"]
                    gs["object_meta"]["annotations"].update(change.get("annotations", {}))
                server_state.change(apply)
            time.sleep(0.05)

    if args.changes:
        threading.Thread(target=follow_changes, daemon=True).start()
    httpd = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    httpd.daemon_threads = True
    print("listening", flush=True)
    httpd.serve_forever()


if __name__ == "__main__":
    main()
