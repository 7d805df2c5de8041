#!/bin/bash
# The notification icon for real: a private Xvfb, an XEmbed tray host (trayer) and the program in
# a sandbox. Into the tray, a single click (nothing), a double-click (back), into the tray again,
# the tray host ended (the window comes back, the icon gone) and started again (nothing changes),
# into the tray once more (the icon docks in the new host), the right button (the menu at the
# cursor) and "Exit" (the settings written exactly as "Quit Program" writes them, the program
# gone).
# $1: the program. VELMORA_SCREENSHOT, when set, receives a screenshot with the icon docked.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"
e2e_begin "$1"
trayer_pid=
trap 'stop_pid "$app_pid"; stop_pid "$trayer_pid"; e2e_cleanup' EXIT

# The program's visible windows other than the main window, one id a line.
visible_program_windows() {
    xdotool search --onlyvisible --classname velmora 2>/dev/null | grep -vx "$main_window" || true
}

# Read afresh at every try of wait_for.
no_icon() { [ -z "$(visible_program_windows)" ]; }
some_icon() { [ -n "$(visible_program_windows)" ]; }
two_windows() { [ "$(visible_program_windows | wc -l)" -ge 2 ]; }

# Waits for the docked icon: a visible window of the program inside the tray host.
wait_for_docked_icon() {
    wait_for 20 "the icon to dock" some_icon
    icon_window="$(visible_program_windows | head -n 1)"
    geometry "$trayer_window"
    local tx=$X ty=$Y tw=$W th=$H
    geometry "$icon_window"
    [ "$W" -gt 0 ] && [ "$W" -le "$th" ] && [ "$H" -gt 0 ] && [ "$H" -le "$th" ] ||
        fail "icon size ${W}x${H} in a tray ${th} high"
    [ "$X" -ge "$tx" ] && [ $((X + W)) -le $((tx + tw)) ] && [ "$Y" -ge "$ty" ] && [ $((Y + H)) -le $((ty + th)) ] ||
        fail "icon at $X,$Y ${W}x${H} outside the tray at $tx,$ty ${tw}x${th}"
}

e2e_sandbox 1024x768x24
# The tray host under test is the XEmbed one; keep any session bus's tray out of it.
unset DBUS_SESSION_BUS_ADDRESS
convert -size 8x8 xc:navy "$work/windows/Navy.bmp"

start_trayer
e2e_start_app
[ -z "$(visible_program_windows)" ] || fail "an icon before the program went into the tray"

# "Put Auto Change In Tray": CHButton5 at 208,392, 201 x 33 in the client area.
xdotool mousemove --window "$main_window" 308 408 click 1
wait_for 10 "the main window to go" is_not_viewable "$main_window"
wait_for_docked_icon
running || fail "the program ended"

if [ -n "${VELMORA_SCREENSHOT:-}" ]; then
    import -window root "$VELMORA_SCREENSHOT"
fi

# Hovering over the icon shows its tooltip (the window tests check its text).
# Qt wakes the tooltip on motion inside the icon and then waits for the pointer to rest, so
# the pointer moves a few pixels, rests, and tries again.
tooltip_shown() { [ "$(visible_program_windows | wc -l)" -ge 2 ]; }
geometry "$icon_window"
for attempt in 1 2 3 4 5; do
    for step in 3 2 1 0; do
        xdotool mousemove "$((X + W / 2 - step))" "$((Y + H / 2 - step))"
        sleep 0.1
    done
    for rest in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15; do
        tooltip_shown && break 2
        sleep 0.1
    done
done
tooltip_shown || fail "no tooltip over the icon"

# A single left click does nothing.
xdotool click 1
sleep 1.5
is_not_viewable "$main_window" || fail "a single click brought the window back"

# A double-click restores the window and removes the icon.
xdotool click --repeat 2 --delay 60 1
wait_for 10 "the window to come back" is_viewable "$main_window"
wait_for 10 "the icon to go" no_icon

# Into the tray again; the tray host goes away: the window comes back as "Restore Form" brings
# it, the icon gone. A tray host that starts again changes nothing until the window goes into the
# tray once more, and the icon then docks there.
xdotool mousemove --window "$main_window" 308 408 click 1
wait_for 10 "the main window to go" is_not_viewable "$main_window"
wait_for_docked_icon
stop_pid "$trayer_pid"
trayer_pid=
wait_for 10 "the window to come back without a tray" is_viewable "$main_window"
wait_for 10 "the icon to leave the old tray" no_icon
start_trayer
sleep 2
is_viewable "$main_window" || fail "the window went when a tray host appeared"
no_icon || fail "an icon docked in the new tray host without going into the tray"
xdotool mousemove --window "$main_window" 308 408 click 1
wait_for 10 "the main window to go" is_not_viewable "$main_window"
wait_for_docked_icon
running || fail "the program ended with the tray host"

# The right button opens the tray menu with its top-left corner at the cursor.
geometry "$icon_window"
cursor_x=$((X + W / 2))
cursor_y=$((Y + H / 2))
xdotool mousemove "$cursor_x" "$cursor_y"
sleep 0.3
xdotool click 3
wait_for 10 "the tray menu" two_windows
menu_window="$(visible_program_windows | grep -vx "$icon_window" | head -n 1)"
geometry "$menu_window"
[ "$X" -eq "$cursor_x" ] && [ "$Y" -eq "$cursor_y" ] || fail "menu at $X,$Y, cursor at $cursor_x,$cursor_y"
is_not_viewable "$main_window" || fail "the menu brought the window back"

# "Exit", the menu's last item: the settings as "Quit Program" writes them, and the program ends.
xdotool mousemove "$((X + W / 3))" "$((Y + H - 8))"
sleep 0.3
xdotool click 1
wait_for 15 "the program to end" not_running
wait "$app_pid" || fail "the program ended with status $?"
app_pid=

expected="$(printf '[Settings]\r\nRandom=0\r\nStartup=0\r\nDelay=1\r\nDisplay=0\r\n' | od -An -c)"
[ -f "$work/app/settings.ini" ] || fail "no settings.ini"
actual="$(od -An -c "$work/app/settings.ini")"
[ "$actual" = "$expected" ] || fail "settings.ini is $actual"
echo "PASS"
