#!/usr/bin/env python3
"""SMTP server for the e-mail tests (aiosmtpd), with STARTTLS or implicit TLS.

Each accepted message is written to <dir>/mail-<n>.json with the envelope,
the login used and the raw content. Prints "PORT <n>" once listening.
"""
import argparse
import json
import os
import socket
import ssl
import sys
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--mode", choices=["starttls", "implicit", "plain"], required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--user", default="alice")
    ap.add_argument("--password", default="secret")
    args = ap.parse_args()

    port = args.port
    if port == 0:
        s = socket.socket()
        s.bind((args.host, 0))
        port = s.getsockname()[1]
        s.close()

    count = {"n": 0}

    class Handler:
        async def handle_DATA(self, server, session, envelope):
            count["n"] += 1
            login = None
            if session.auth_data is not None:
                d = session.auth_data
                login = d.login.decode() if isinstance(d, LoginPassword) else str(d)
            with open(os.path.join(args.dir, "mail-%d.json" % count["n"]), "w") as f:
                json.dump({
                    "from": envelope.mail_from,
                    "to": envelope.rcpt_tos,
                    "login": login,
                    "content": envelope.original_content.decode("utf-8", "replace"),
                }, f)
            return "250 OK"

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login == args.user.encode()
              and auth_data.password == args.password.encode())
        return AuthResult(success=ok, auth_data=auth_data if ok else None)

    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    kw = dict(authenticator=authenticator, auth_require_tls=True)
    if args.mode == "starttls":
        ctl = Controller(Handler(), hostname=args.host, port=port, tls_context=ctx,
                         require_starttls=True, **kw)
    elif args.mode == "implicit":
        # The whole connection is TLS here, but aiosmtpd only counts STARTTLS
        # as TLS when deciding whether to offer a login.
        kw["auth_require_tls"] = False
        ctl = Controller(Handler(), hostname=args.host, port=port, ssl_context=ctx, **kw)
    else:
        ctl = Controller(Handler(), hostname=args.host, port=port, **kw)
    ctl.start()
    print("PORT", port, flush=True)
    try:
        while True:
            time.sleep(3600)
    finally:
        ctl.stop()


if __name__ == "__main__":
    main()
