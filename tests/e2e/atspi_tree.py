#!/usr/bin/python3
"""Prints the accessibility tree of the program's windows, one control a line:
   depth, role, name, and for a control with a value its value, minimum and maximum.
Run with Debian's python3 (python3-pyatspi) on the session bus the program talks to.
Arguments: the application's name as AT-SPI lists it."""
import sys

import pyatspi

# A role's name as Debian 12's at-spi gives it: later ones (2.56) call a push button "button".
NAMES = {"button": "push button"}


def role_name(node):
    name = node.getRoleName()
    return NAMES.get(name, name)


def walk(node, depth, out):
    try:
        role = role_name(node)
        name = node.name or ""
    except Exception:  # a control that went away while the tree was read
        return
    line = "%d|%s|%s" % (depth, role, name)
    try:
        value = node.queryValue()
        line += "|%g|%g|%g" % (value.currentValue, value.minimumValue, value.maximumValue)
    except NotImplementedError:
        pass
    out.append(line)
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1, out)


def main():
    wanted = sys.argv[1]
    desktop = pyatspi.Registry.getDesktop(0)
    out = []
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == wanted:
            walk(app, 0, out)
    print("\n".join(out))
    return 0 if out else 1


if __name__ == "__main__":
    sys.exit(main())
