#!/usr/bin/env bash
# A session bus that takes connections and never answers (here a bus stopped with SIGSTOP) must
# not keep the program from starting or freeze a change: the one-program check gives up on it
# within its deadline and the program starts as the first copy; a change on a desktop reached
# over that bus (XFCE) does not wait on it either, and the picture still reaches the root window.
# $1: the program.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"
e2e_begin "${1:?usage: test_hung_bus.sh path/to/velmora}"
needs dbus-daemon "a private session bus (dbus)"

registry_has() { tr -d '\r' <"$XDG_DATA_HOME/velmora/registry/HKEY_CURRENT_USER.reg" | grep -Fqx -- "$1"; }
wallpaper_written() { registry_has "\"Wallpaper\"=\"$WINDIR/MyWallpaper.bmp\"" 2>/dev/null; }

e2e_sandbox 1024x768x24
export QT_QPA_PLATFORM=xcb VELMORA_DESKTOP=xfce
unset XDG_CURRENT_DESKTOP
e2e_session_bus
cleanup() {
    kill -CONT "$bus_pid" 2>/dev/null || true
    kill "$bus_pid" 2>/dev/null || true
    e2e_cleanup
}
trap cleanup EXIT
kill -STOP "$bus_pid"
convert -size 200x100 xc:'#FF0000' -quality 95 "$WINDIR/Red.jpg"

"$work/app/velmora" >"$work/app.log" 2>&1 &
app_pid=$!
# Well within the time a bus call without a deadline would take (25 s) or forever (connecting).
wait_for 10 "the main window beside a hung bus" xdotool search --onlyvisible --name '^Velmora$'
main_window="$(first_window --onlyvisible --name '^Velmora$')"

# ListBox1 at (416, 24): the only picture; CHButton3 at (8, 392), 201 x 33: Start Auto Change.
xdotool mousemove --window "$main_window" 460 31 click 1
xdotool mousemove --window "$main_window" 108 408 click 1
wait_for 15 "the change to end" wallpaper_written
kill -0 "$app_pid" || fail "the program ended ($(cat "$work/app.log"))"
echo "PASS"
