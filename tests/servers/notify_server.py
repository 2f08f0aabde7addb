#!/usr/bin/env python3
"""A private D-Bus session with a fake freedesktop notification service.

Starts dbus-daemon at --address, owns org.freedesktop.Notifications there and
appends every Notify call to <dir>/notes.log as one JSON line. Prints
"PORT 0" once the name is owned; SIGTERM ends the service and the bus.
"""
import argparse
import json
import os
import signal
import subprocess
import sys
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--address", required=True)
    args = ap.parse_args()
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                            "--address=" + args.address],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = args.address
    import dbus
    import dbus.service
    import dbus.mainloop.glib
    from gi.repository import GLib

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    for _ in range(200):
        try:
            session = dbus.SessionBus()
            break
        except dbus.exceptions.DBusException:
            time.sleep(0.02)
    else:
        bus.kill()
        sys.exit(1)

    class Notes(dbus.service.Object):
        count = 0

        @dbus.service.method("org.freedesktop.Notifications", in_signature="",
                             out_signature="as")
        def GetCapabilities(self):
            return ["body"]

        @dbus.service.method("org.freedesktop.Notifications", in_signature="",
                             out_signature="ssss")
        def GetServerInformation(self):
            return ("fake", "zentavira-tests", "1", "1.2")

        @dbus.service.method("org.freedesktop.Notifications",
                             in_signature="susssasa{sv}i", out_signature="u")
        def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
            Notes.count += 1
            with open(os.path.join(args.dir, "notes.log"), "a") as f:
                f.write(json.dumps({
                    "app": str(app), "summary": str(summary), "body": str(body),
                    "hints": {str(k): (bool(v) if isinstance(v, dbus.Boolean) else str(v))
                              for k, v in hints.items()},
                }) + "\n")
            return Notes.count

        @dbus.service.method("org.freedesktop.Notifications", in_signature="u",
                             out_signature="")
        def CloseNotification(self, nid):
            pass

    name = dbus.service.BusName("org.freedesktop.Notifications", session)
    Notes(session, "/org/freedesktop/Notifications")
    loop = GLib.MainLoop()

    def stop(*_):
        loop.quit()

    signal.signal(signal.SIGTERM, stop)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, stop)
    print("PORT 0", flush=True)
    try:
        loop.run()
    finally:
        bus.kill()
        bus.wait()


if __name__ == "__main__":
    main()
