#!/usr/bin/python3
"""Prints the controls of the program's windows that have a name, one a line: role, name, and
"enabled" or "disabled", as a screen reader hears whether a control can be used.
Run with Debian's python3 (python3-pyatspi) on the session bus the program talks to.
Arguments: the application's name as AT-SPI lists it."""
import sys

import pyatspi


def walk(node, depth, out):
    if node is None or depth > 40:
        return
    try:
        role = node.getRoleName()
        name = node.name or ""
        enabled = node.getState().contains(pyatspi.STATE_ENABLED)
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:  # a control that went away while the tree was read
        return
    if name:
        out.append("%s|%s|%s" % (role, name, "enabled" if enabled else "disabled"))
    for child in children:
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
