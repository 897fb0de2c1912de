"""The widgets a GUI front end shows, read from the accessibility bus of the
test's own D-Bus session, so that a test can find a control by its text and
click it where it is.

    widgets.py list
        every widget on the screen, one a line: X Y WIDTH HEIGHT, then its
        role and its name, separated by tabs, in the order of the widget
        tree

A widget that is not on the screen (on a tab not shown, scrolled away) is
left out. Needs DBUS_SESSION_BUS_ADDRESS of the front end's session.
"""

import sys

import dbus

ACCESSIBLE = "org.a11y.atspi.Accessible"
COMPONENT = "org.a11y.atspi.Component"
PROPERTIES = "org.freedesktop.DBus.Properties"
SCREEN = dbus.UInt32(0)
SHOWING = 25  # bit of the accessibility state set
TOP = ("desktop frame", "application")


def accessibility_bus():
    session = dbus.SessionBus()
    launcher = session.get_object("org.a11y.Bus", "/org/a11y/bus")
    return dbus.bus.BusConnection(launcher.GetAddress(dbus_interface="org.a11y.Bus"))


def widgets(bus, name="org.a11y.atspi.Registry", path="/org/a11y/atspi/accessible/root"):
    """(extents, role, name) of every showing widget from this one down."""
    item = bus.get_object(name, path, introspect=False)
    try:
        role = str(item.GetRoleName(dbus_interface=ACCESSIBLE))
        label = str(item.Get(ACCESSIBLE, "Name", dbus_interface=PROPERTIES))
        states = item.GetState(dbus_interface=ACCESSIBLE)
        children = item.GetChildren(dbus_interface=ACCESSIBLE)
    except dbus.DBusException:
        return  # gone while the tree was read
    if role not in TOP:
        if not int(states[0]) >> SHOWING & 1:
            return
        try:
            extents = tuple(int(v) for v in item.GetExtents(SCREEN, dbus_interface=COMPONENT))
        except dbus.DBusException:
            extents = (0, 0, 0, 0)
        if extents[2] > 0 and extents[3] > 0:
            yield extents, role, label
    for child_name, child_path in children:
        yield from widgets(bus, child_name, child_path)


def main():
    if sys.argv[1:] != ["list"]:
        sys.exit("usage: widgets.py list")
    for extents, role, label in widgets(accessibility_bus()):
        print(" ".join(map(str, extents)), role, label, sep="\t")


if __name__ == "__main__":
    main()
