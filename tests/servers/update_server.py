#!/usr/bin/env python3
"""Scripted HTTPS update server for the update tests.

Every answer comes from <dir>/routes.json, read afresh on each request:
  {"<path>": {"status": 200, "body": "text" | "body_file": "name in dir",
              "length": true, "piece": 0, "cut": null, "wait_for": null,
              "headers": {...}}}
"length" false sends the body chunked, without a Content-Length; "piece" > 0
writes the body in pieces of that many bytes with a flush after each; "cut"
stops after that many body bytes and closes the connection (a length, when
sent, still announces the whole body); "wait_for" holds the answer until the
file <dir>/<name> exists; "pause_at" with "resume_when" sends that many body
bytes, then holds the rest until the file <dir>/<resume_when> exists (a
download seen part-way). A path without a route gets 404. Every request
is appended to <dir>/requests.log as "<path>\n". "endless": true sends the
body over and over, chunked, until the client goes away (an answer that never
ends). Prints "PORT <n>" once listening.
"""
import argparse
import http.server
import json
import os
import ssl
import sys
import threading
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    args = ap.parse_args()
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def do_GET(self):
            with lock:
                with open(os.path.join(args.dir, "requests.log"), "a", encoding="utf-8") as f:
                    f.write(self.path + "\n")
            try:
                with open(os.path.join(args.dir, "routes.json"), encoding="utf-8") as f:
                    routes = json.load(f)
            except (OSError, ValueError):
                routes = {}
            route = routes.get(self.path)
            if route is None:
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            wait_for = route.get("wait_for")
            if wait_for:
                deadline = time.time() + 20
                while not os.path.exists(os.path.join(args.dir, wait_for)) and time.time() < deadline:
                    time.sleep(0.01)
            if "body_file" in route:
                with open(os.path.join(args.dir, route["body_file"]), "rb") as f:
                    body = f.read()
            else:
                body = route.get("body", "").encode("utf-8")
            status = route.get("status", 200)
            if route.get("endless"):
                self.send_response(status)
                for k, v in route.get("headers", {}).items():
                    self.send_header(k, v)
                self.send_header("Transfer-Encoding", "chunked")
                self.send_header("Connection", "close")
                self.end_headers()
                part = b"%x\r\n%s\r\n" % (len(body), body)
                try:
                    while True:
                        self.wfile.write(part)
                        self.wfile.flush()
                except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
                    pass
                self.close_connection = True
                return
            with_length = route.get("length", True)
            piece = route.get("piece", 0) or len(body) or 1
            cut = route.get("cut")
            self.send_response(status)
            for k, v in route.get("headers", {}).items():
                self.send_header(k, v)
            if status == 204:
                self.end_headers()
                return
            if with_length:
                self.send_header("Content-Length", str(len(body)))
            else:
                self.send_header("Transfer-Encoding", "chunked")
            if cut is not None:
                self.send_header("Connection", "close")
            self.end_headers()
            sent = 0
            limit = len(body) if cut is None else cut
            pause_at = route.get("pause_at")
            resume_when = route.get("resume_when")
            while sent < limit:
                end = min(sent + piece, limit)
                if pause_at is not None and sent < pause_at:
                    end = min(end, pause_at)
                elif pause_at is not None and sent == pause_at and resume_when:
                    deadline = time.time() + 20
                    while not os.path.exists(os.path.join(args.dir, resume_when)) and time.time() < deadline:
                        time.sleep(0.01)
                    pause_at = None
                part = body[sent:end]
                if with_length:
                    self.wfile.write(part)
                else:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
                self.wfile.flush()
                sent += len(part)
            if cut is not None:
                self.close_connection = True
                return
            if not with_length:
                self.wfile.write(b"0\r\n\r\n")
                self.wfile.flush()

    class Server(http.server.ThreadingHTTPServer):
        daemon_threads = True

    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
