#!/usr/bin/python3
# What a test needs from a headless GNOME Shell on Wayland, where no X tools reach:
#   gnome_wayland.py screenshot PATH   the shell's own screenshot (the caller must own
#                                      org.gnome.Screenshot to be allowed one)
#   gnome_wayland.py keys KEY...       presses and releases each key (Home, End, Tab, space, Return,
#                                      Up, Down, Escape) through Mutter's remote desktop input
#   gnome_wayland.py serve FIFO DONE   one remote desktop session for a whole test: each line read
#                                      from FIFO is a list of keys; a line is appended to DONE when
#                                      they are pressed. (Starting a session takes the focus from
#                                      the window that has it, so the session starts before the
#                                      program's window opens.)
import sys
import time

from gi.repository import Gio, GLib

KEYSYMS = {"Home": 0xFF50, "End": 0xFF57, "Tab": 0xFF09, "space": 0x20, "Return": 0xFF0D,
           "Up": 0xFF52, "Down": 0xFF54, "Escape": 0xFF1B}


def bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(conn, name, path, interface, method, args=None, reply=None):
    return conn.call_sync(name, path, interface, method, args, GLib.VariantType(reply) if reply else None,
                          Gio.DBusCallFlags.NONE, 20000, None)


def screenshot(path):
    conn = bus()
    owned = call(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                 GLib.Variant("(su)", ("org.gnome.Screenshot", 4)), "(u)")
    if owned.unpack()[0] not in (1, 4):
        sys.exit("could not own org.gnome.Screenshot")
    ok, _ = call(conn, "org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
                 "Screenshot", GLib.Variant("(bbs)", (False, False, path)), "(bs)").unpack()
    if not ok:
        sys.exit("the shell took no screenshot")


INTERFACE = "org.gnome.Mutter.RemoteDesktop.Session"


def start_session(conn):
    session = call(conn, "org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                   "org.gnome.Mutter.RemoteDesktop", "CreateSession", None, "(o)").unpack()[0]
    call(conn, "org.gnome.Mutter.RemoteDesktop", session, INTERFACE, "Start")
    time.sleep(0.3)
    return session


def keys(names):
    conn = bus()
    session = start_session(conn)
    press(conn, session, names)
    call(conn, "org.gnome.Mutter.RemoteDesktop", session, INTERFACE, "Stop")


def serve(fifo, done):
    conn = bus()
    session = start_session(conn)
    while True:
        with open(fifo) as requests:
            for line in requests:
                press(conn, session, line.split())
                with open(done, "a") as log:
                    log.write(line)


def press(conn, session, names):
    interface = INTERFACE
    for name in names:
        for pressed in (True, False):
            call(conn, "org.gnome.Mutter.RemoteDesktop", session, interface, "NotifyKeyboardKeysym",
                 GLib.Variant("(ub)", (KEYSYMS[name], pressed)))
            time.sleep(0.05)
        time.sleep(0.2)


if __name__ == "__main__":
    if sys.argv[1] == "screenshot":
        screenshot(sys.argv[2])
    elif sys.argv[1] == "keys":
        keys(sys.argv[2:])
    elif sys.argv[1] == "serve":
        serve(sys.argv[2], sys.argv[3])
    else:
        sys.exit("usage: gnome_wayland.py screenshot PATH | keys KEY...")
