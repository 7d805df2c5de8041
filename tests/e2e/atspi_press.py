#!/usr/bin/python3
"""Does an accessibility action on a control of the program's windows, as a screen reader does:
the first control with the given role and name whose actions include the one named.
Arguments: the application's name, the role (as AT-SPI names it), the control's name, the action.
Run with Debian's python3 (python3-pyatspi) on the session bus the program talks to."""
import sys

import pyatspi

# A role's name as Debian 12's at-spi gives it: later ones (2.56) call a push button "button".
NAMES = {"button": "push button"}


def role_name(node):
    name = node.getRoleName()
    return NAMES.get(name, name)


def find(node, role, name, depth=0):
    if node is None or depth > 40:
        return None
    try:
        if role_name(node) == role and node.name == name:
            return node
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:  # a control that went away while the tree was read
        return None
    for child in children:
        found = find(child, role, name, depth + 1)
        if found is not None:
            return found
    return None


def main():
    app_name, role, name, action = sys.argv[1:5]
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None or app.name != app_name:
            continue
        control = find(app, role, name)
        if control is None:
            continue
        actions = control.queryAction()
        for k in range(actions.nActions):
            if actions.getName(k) == action:
                return 0 if actions.doAction(k) else 1
        sys.exit("%s %r has no action %r" % (role, name, action))
    sys.exit("no %s named %r" % (role, name))


if __name__ == "__main__":
    sys.exit(main())
