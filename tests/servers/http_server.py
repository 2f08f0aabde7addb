#!/usr/bin/env python3
"""Scripted HTTP/HTTPS server for the services tests.

Every answer comes from <dir>/routes.json, read afresh on each request:
  {"<path with query>": {"status": 200, "headers": {...}, "body": "...",
                         "chunks": ["...", {"wait_for": "file"}, ...],
                         "delay_ms": 0, "endless": false, "latin1": false}}
A route key "*" answers any path without a route of its own. Every request is
appended to <dir>/requests.log as one JSON line (method, path, headers, body).
"chunks" are written one by one with a flush after each (server-sent events);
{"wait_for": name} holds the answer until <dir>/name exists; "endless" then
sends a comment line every delay_ms until the client goes away, or, with
"endless_piece", that text over and over (every delay_ms, else at once): a
line or a body that never ends. "gzip_blanks": n answers with n blanks
compressed by gzip (Content-Encoding: gzip), made from one compressed block
repeated, so a gigabyte costs the server about a megabyte: a decompression
bomb. "repeat": {"head": a, "piece": b, "count": n, "tail": c} answers with
a, then b n times, then c, written as it goes: a large body that is never
held whole.
Prints "PORT <n>" once listening.
"""
import argparse
import http.server
import json
import os
import ssl
import struct
import sys
import threading
import time
import zlib

_bombs = {}
_bombs_lock = threading.Lock()


def gzip_blanks(n):
    """The gzip stream of n blanks (n a whole number of MiB, rounded up)."""
    with _bombs_lock:
        if n in _bombs:
            return _bombs[n]
        block = b" " * (1 << 20)
        blocks = max(1, (n + len(block) - 1) // len(block))
        # After a full flush the compressor starts afresh, so every further
        # block of blanks compresses to the same bytes.
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        piece = c.compress(block) + c.flush(zlib.Z_FULL_FLUSH)
        end = c.flush(zlib.Z_FINISH)
        crc = 0
        for _ in range(blocks):
            crc = zlib.crc32(block, crc)
        head = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff"
        tail = end + struct.pack("<II", crc, (blocks * len(block)) & 0xFFFFFFFF)
        _bombs[n] = (head, piece, blocks, tail)
        return _bombs[n]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--cert")
    ap.add_argument("--key")
    args = ap.parse_args()
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def handle_any(self):
            n = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(n) if n else b""
            with lock:
                with open(os.path.join(args.dir, "requests.log"), "a", encoding="utf-8") as f:
                    f.write(json.dumps({
                        "method": self.command,
                        "path": self.path,
                        "headers": {k.lower(): v for k, v in self.headers.items()},
                        "body": body.decode("latin-1"),
                    }) + "\n")
            try:
                with open(os.path.join(args.dir, "routes.json"), encoding="utf-8") as f:
                    routes = json.load(f)
            except FileNotFoundError:
                routes = {}
            route = routes.get(self.path) or routes.get("*")
            if route is None:
                route = {"status": 404, "body": "no route"}
            enc = "latin-1" if route.get("latin1") else "utf-8"
            status = route.get("status", 200)
            headers = route.get("headers", {})
            if "gzip_blanks" in route:
                head, piece, blocks, tail = gzip_blanks(int(route["gzip_blanks"]))
                self.send_response(status)
                for k, v in headers.items():
                    self.send_header(k, v)
                self.send_header("Content-Encoding", "gzip")
                self.send_header("Content-Length", str(len(head) + len(piece) * blocks + len(tail)))
                self.send_header("Connection", "close")
                self.end_headers()
                try:
                    self.wfile.write(head)
                    for _ in range(blocks):
                        self.wfile.write(piece)
                    self.wfile.write(tail)
                    self.wfile.flush()
                except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                    pass
                self.close_connection = True
                return
            if "repeat" in route:
                r = route["repeat"]
                head, piece, tail = (r.get(k, "").encode(enc) for k in ("head", "piece", "tail"))
                count = int(r.get("count", 0))
                self.send_response(status)
                for k, v in headers.items():
                    self.send_header(k, v)
                self.send_header("Content-Length", str(len(head) + len(piece) * count + len(tail)))
                self.send_header("Connection", "close")
                self.end_headers()
                try:
                    self.wfile.write(head)
                    for _ in range(count):
                        self.wfile.write(piece)
                    self.wfile.write(tail)
                    self.wfile.flush()
                except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                    pass
                self.close_connection = True
                return
            if "chunks" in route or route.get("endless"):
                self.send_response(status)
                for k, v in headers.items():
                    self.send_header(k, v)
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.flush()
                delay = route.get("delay_ms", 0) / 1000.0
                try:
                    for c in route.get("chunks", []):
                        if isinstance(c, dict) and "wait_for" in c:
                            target = os.path.join(args.dir, c["wait_for"])
                            while not os.path.exists(target):
                                time.sleep(0.002)
                            continue
                        if delay:
                            time.sleep(delay)
                        self.wfile.write(c.encode(enc))
                        self.wfile.flush()
                    endless_piece = route.get("endless_piece")
                    if endless_piece is not None:
                        data = endless_piece.encode(enc)
                        while route.get("endless"):
                            if delay:
                                time.sleep(delay)
                            self.wfile.write(data)
                            self.wfile.flush()
                    while route.get("endless"):
                        time.sleep(delay or 0.05)
                        self.wfile.write(b": still thinking\n\n")
                        self.wfile.flush()
                except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                    pass
                self.close_connection = True
                return
            data = route.get("body", "").encode(enc)
            self.send_response(status)
            for k, v in headers.items():
                self.send_header(k, v)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        do_GET = do_POST = do_PUT = do_DELETE = handle_any

    srv = http.server.ThreadingHTTPServer((args.host, args.port), Handler)
    srv.daemon_threads = True
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
    print("PORT", srv.server_address[1], flush=True)
    srv.serve_forever()


if __name__ == "__main__":
    main()
