#!/usr/bin/python3
# Stands in for the session manager that Cinnamon's settings daemons wait for: owns
# org.gnome.SessionManager on the session bus, says the session is running, and emits
# SessionRunning until the file named by the first argument exists (csd-background draws only
# after it has seen that signal, and may subscribe late).
import os
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.gnome.SessionManager">
    <method name="IsSessionRunning"><arg type="b" direction="out"/></method>
    <method name="Setenv"><arg type="s" direction="in"/><arg type="s" direction="in"/></method>
    <method name="RegisterClient">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="o" direction="out"/>
    </method>
    <signal name="SessionRunning"/>
  </interface>
</node>
"""
stop_file = sys.argv[1]
loop = GLib.MainLoop()
connection = None


def on_call(conn, sender, path, interface, method, params, invocation):
    if method == "IsSessionRunning":
        invocation.return_value(GLib.Variant("(b)", (True,)))
    elif method == "RegisterClient":
        invocation.return_value(GLib.Variant("(o)", ("/org/gnome/SessionManager/Client1",)))
    else:
        invocation.return_value(None)


def on_bus(conn, name):
    global connection
    connection = conn
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    conn.register_object("/org/gnome/SessionManager", info, on_call, None, None)


def tick():
    if connection is not None:
        connection.emit_signal(None, "/org/gnome/SessionManager", "org.gnome.SessionManager", "SessionRunning", None)
    if os.path.exists(stop_file):
        return False
    return True


Gio.bus_own_name(Gio.BusType.SESSION, "org.gnome.SessionManager", Gio.BusNameOwnerFlags.NONE, on_bus, None,
                 lambda *a: loop.quit())
GLib.timeout_add(500, tick)
loop.run()
