#!/usr/bin/python3
# A stand-in of the desktop's GlobalShortcuts portal (org.freedesktop.portal.GlobalShortcuts, as its
# documentation describes it) on the session bus of DBUS_SESSION_BUS_ADDRESS. Requests answer through
# org.freedesktop.portal.Request objects' Response signals. Each call is printed on standard output.
# The test drives the shortcut through org.parlune.StandIn.Trigger(signal, shortcut id). With
# STANDIN_REFUSE=1 every BindShortcuts is refused (response 2).
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

XML = """
<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.parlune.StandIn">
    <method name="Trigger">
      <arg type="s" name="signal" direction="in"/>
      <arg type="s" name="shortcut_id" direction="in"/>
    </method>
  </interface>
</node>
"""
PATH = "/org/freedesktop/portal/desktop"
IFACE = "org.freedesktop.portal.GlobalShortcuts"
sessions = []


def say(line):
    print(line, flush=True)


def sender_part(sender):
    return sender[1:].replace(".", "_")


def respond(connection, path, response, results):
    def emit():
        connection.emit_signal(None, path, "org.freedesktop.portal.Request", "Response",
                               GLib.Variant("(ua{sv})", (response, results)))
        return False
    GLib.timeout_add(50, emit)


def on_call(connection, sender, path, interface, method, parameters, invocation):
    if interface == "org.parlune.StandIn":
        signal, shortcut = parameters.unpack()
        for session in sessions:
            connection.emit_signal(None, PATH, IFACE, signal,
                                   GLib.Variant("(osta{sv})", (session, shortcut, 0, {})))
        say("Triggered %s %s" % (signal, shortcut))
        invocation.return_value(None)
        return
    if method == "CreateSession":
        (options,) = parameters.unpack()
        request = "%s/request/%s/%s" % (PATH, sender_part(sender), options["handle_token"])
        session = "%s/session/%s/%s" % (PATH, sender_part(sender), options["session_handle_token"])
        sessions.append(session)
        say("CreateSession %s" % session)
        invocation.return_value(GLib.Variant("(o)", (request,)))
        respond(connection, request, 0, {"session_handle": GLib.Variant("s", session)})
    elif method == "BindShortcuts":
        session, shortcuts, parent, options = parameters.unpack()
        request = "%s/request/%s/%s" % (PATH, sender_part(sender), options["handle_token"])
        for shortcut_id, properties in shortcuts:
            say("BindShortcuts %s %s trigger=%s description=%s" % (
                session, shortcut_id, properties.get("preferred_trigger", ""), properties.get("description", "")))
        invocation.return_value(GLib.Variant("(o)", (request,)))
        refused = os.environ.get("STANDIN_REFUSE") == "1"
        respond(connection, request, 2 if refused else 0,
                {} if refused else {"shortcuts": GLib.Variant("a(sa{sv})", [(i, {}) for i, _ in shortcuts])})


def on_property(connection, sender, path, interface, name):
    return GLib.Variant("u", 1)


def main():
    address = os.environ["DBUS_SESSION_BUS_ADDRESS"]
    connection = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    for interface in node.interfaces:
        connection.register_object(PATH, interface, on_call, on_property, None)
    loop = GLib.MainLoop()

    def acquired(*_):
        say("ready")

    Gio.bus_own_name_on_connection(connection, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE,
                                   acquired, lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    sys.exit(main())
