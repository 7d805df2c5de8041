#!/usr/bin/python3
# Prints the text of every label in the windows of the program named by argv[1], one a line, as
# a screen reader reads them through AT-SPI. Run with Debian's own python3 (python3-pyatspi).
import sys

import pyatspi


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    try:
        role = node.getRoleName()
        name = node.name
    except Exception:
        return
    if role == "label" and name:
        print(name)

    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), depth + 1)


found = False
for application in pyatspi.Registry.getDesktop(0):
    if application is not None and application.name == sys.argv[1]:
        found = True
        walk(application)
if not found:
    sys.exit("no application named %s among: %s" % (sys.argv[1], ", ".join(
        str(a.name) for a in pyatspi.Registry.getDesktop(0) if a is not None)))
