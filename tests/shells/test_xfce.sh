#!/bin/bash
# XFCE for real: openbox and xfdesktop (settings in xfconfd, started by the private session bus)
# on a private Xvfb. The program applies a 200 x 100 two-colour picture in each style through its
# windows and xfdesktop's own drawing is read back; after five applies in a row xfdesktop is still
# running and drawing. $1: the program.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"
needs xfdesktop "XFCE's desktop (xfdesktop4)"
needs xfconf-query "XFCE's settings (xfconf, libxfconf-0-3)"
needs openbox "a window manager for xfdesktop (openbox)"
shell_begin "$1"
export XDG_CURRENT_DESKTOP=XFCE

# No icons where the test reads the screen (xfconfd starts on the bus for this).
xfconf-query -c xfce4-desktop -p /desktop-icons/style -n -t int -s 0

openbox --sm-disable >"$work/openbox.log" 2>&1 &
shell_track $!
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
wait_for 60 "openbox" wm_running
xfdesktop >"$work/xfdesktop.log" 2>&1 &
desktop_pid=$!
shell_track "$desktop_pid"
root_names_xfdesktop() { xprop -root XFCE_DESKTOP_WINDOW | grep -q 'window id'; }
wait_for 60 "xfdesktop's desktop window" root_names_xfdesktop
backdrops_written() { xfconf-query -c xfce4-desktop -l | grep -q '/last-image$'; }
wait_for 60 "xfdesktop's backdrops in xfconf" backdrops_written

shell_picture Halves
shell_start_app

check_desktop() {
    sleep 0.5
    shell_alive "$desktop_pid" || fail "xfdesktop ended after the apply $1 (log: $(tail -n 5 "$work/xfdesktop.log"))"
}

styles=(Center Tile Stretch)
for index in 0 1 2; do
    shell_set_style "$index"
    shell_apply
    check_desktop "in ${styles[$index]}"
    shell_hide_app
    shell_wait_style "${styles[$index]}" 30
    shell_show_app
done

for round in 1 2 3 4 5; do
    shell_apply
    check_desktop "number $round in a row"
done
shell_hide_app
shell_wait_style Stretch 30
shell_alive "$desktop_pid" || fail "xfdesktop ended"
running || fail "the program ended"
echo PASS
