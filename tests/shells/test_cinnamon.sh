#!/bin/bash
# Cinnamon for real: the cinnamon shell and csd-background (which draws the background) on a
# private Xvfb, session and system bus, settings in dconf; session_manager.py answers for the
# session manager they wait for. The program applies a 200 x 100 two-colour picture in each style
# through its windows and Cinnamon's own drawing is read back; after five applies in a row the shell
# and csd-background still run and draw. $1: the program.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"
here="$(dirname "$(readlink -f "$0")")"
needs cinnamon "the Cinnamon shell (cinnamon)"
csd_background="$(dpkg -L cinnamon-settings-daemon 2>/dev/null | grep "/csd-background$" | head -n 1)"
: "${csd_background:=/usr/lib/x86_64-linux-gnu/cinnamon-settings-daemon/csd-background}"
needs_that "Cinnamon's background daemon (cinnamon-settings-daemon)" test -x "$csd_background"
needs_that "GObject introspection for Python (python3-gi)" /usr/bin/python3 -c 'from gi.repository import Gio'
needs gsettings "GSettings (libglib2.0-bin)"
shell_begin "$1"
shell_system_bus
export XDG_CURRENT_DESKTOP=X-Cinnamon XDG_SESSION_TYPE=x11

gsettings set org.cinnamon.desktop.background picture-uri ''
gsettings set org.cinnamon.desktop.background primary-color '#303030'
gsettings set org.cinnamon.desktop.background color-shading-type solid
gsettings set org.cinnamon.desktop.background.slideshow slideshow-enabled false 2>/dev/null || true
gsettings set org.nemo.desktop show-desktop-icons false 2>/dev/null || true

/usr/bin/python3 "$here/session_manager.py" "$work/session-started" >"$work/session.log" 2>&1 &
shell_track $!
cinnamon --sm-disable >"$work/cinnamon.log" 2>&1 &
cinnamon_pid=$!
shell_track "$cinnamon_pid"
owns() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner "$1" | grep -q true
}
wait_for 120 "cinnamon on the session bus" owns org.Cinnamon
"$csd_background" >"$work/csd-background.log" 2>&1 &
background_pid=$!
shell_track "$background_pid"
root_pixmap_set() { xprop -root _XROOTPMAP_ID | grep -q 'pixmap id'; }
wait_for 60 "csd-background's root pixmap" root_pixmap_set
touch "$work/session-started"

shell_picture Halves
shell_start_app

check_shell() {
    sleep 0.5
    shell_alive "$cinnamon_pid" || fail "cinnamon ended after the apply $1"
    shell_alive "$background_pid" || fail "csd-background ended after the apply $1"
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
check_shell "after five in a row"
running || fail "the program ended"
echo PASS
