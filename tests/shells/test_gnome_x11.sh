#!/bin/bash
# GNOME Shell on X11 for real (a private Xvfb, session and system bus; settings in dconf). The
# program applies a 200 x 100 two-colour picture in each style through its windows and the shell's
# own drawing is read back; after five applies in a row the shell is still running and drawing.
# GNOME enlarges a tile narrower than the monitor to the monitor's width before repeating it, so
# the program hands it the tiles already composed at the screen's size: the test expects the
# picture repeated at its own size from the top-left corner, as on the root window. $1: the program.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"
# shellcheck source=gnome.sh
source "$(dirname "$(readlink -f "$0")")/gnome.sh"
# shellcheck source=desktops.sh
source "$(dirname "$(readlink -f "$0")")/desktops.sh"
shell_begin "$1"
start_gnome_x11
shell_check_styles_and_survival gnome-shell
shell_check_alternation gnome-shell
echo PASS
