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
shell_begin "$1"
export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=x11
gnome_start --x11 --sm-disable

shell_picture Halves
shell_start_app

check_shell() {
    sleep 0.5
    shell_alive "$gnome_pid" || fail "gnome-shell ended after the apply $1"
}

styles=(Center Tile Stretch)
for index in 0 1 2; do
    shell_set_style "$index"
    shell_apply
    check_shell "in ${styles[$index]}"
    shell_hide_app
    shell_wait_style "${styles[$index]}" 30
    shell_show_app
done

for round in 1 2 3 4 5; do
    shell_apply
    check_shell "number $round in a row"
done
shell_hide_app
shell_wait_style Stretch 30
shell_alive "$gnome_pid" || fail "gnome-shell ended"
running || fail "the program ended"
echo PASS
