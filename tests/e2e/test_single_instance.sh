#!/usr/bin/env bash
# One program per user session, for real: a private Xvfb, session bus and tray host. The program
# is withdrawn into the notification area, then started again: the second start ends with status
# 0 having touched no setting (settings.ini, the registry file and a stale autostart entry that
# any full start removes stay as they were), and the first copy's window is back, icon gone, with
# the focus; one process, one window. Under a window manager (openbox) the window comes on top of
# another one and back from being minimised, the active window. A running copy that does not
# answer (stopped) leaves a later start to run on its own after the wait.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"
e2e_begin "${1:?usage: test_single_instance.sh path/to/velmora}"
needs dbus-daemon "a private session bus (dbus)"
needs trayer "an XEmbed tray host (trayer)"
needs openbox "a window manager (openbox)"
needs xclock "an X client to cover the window (x11-apps)"

e2e_sandbox 1024x768x24
mkdir -p "$work/run" && chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"
e2e_session_bus
trayer_pid=
late_pid=
wm_pid=
clock_pid=
cleanup() {
    stop_pid "$late_pid"
    stop_pid "$clock_pid"
    stop_pid "$wm_pid"
    [ -n "$app_pid" ] && kill -CONT "$app_pid" 2>/dev/null
    stop_pid "$app_pid"
    stop_pid "$trayer_pid"
    kill "$bus_pid" 2>/dev/null || true
    e2e_cleanup
}
trap cleanup EXIT

program_processes() { pgrep -f -x "$work/app/velmora" | wc -l; }
main_windows() { xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | wc -l; }
icons() { xdotool search --onlyvisible --classname velmora 2>/dev/null | grep -vx "$main_window" | wc -l; }
# counts COUNTER OP N: a comparison read afresh at every try of wait_for.
counts() { [ "$("$1")" "$2" "$3" ]; }
focused() { [ "$(xdotool getwindowfocus)" = "$main_window" ]; }

printf '[Settings]\r\nRandom=1\r\nStartup=0\r\nDelay=7\r\nDisplay=2\r\n' >"$work/app/settings.ini"
start_trayer
e2e_start_app "$work/app.log"

# What a full start would change, planted after the first copy is up: an autostart entry naming
# a program that is gone (removed at every start), and the state of both settings stores.
mkdir -p "$work/config/autostart" "$work/removed"
stale="$work/config/autostart/velmora-run-Stale.desktop"
printf '[Desktop Entry]\nType=Application\nName=Velmora\nExec=%s\n' "$work/removed/velmora" >"$stale"
registry="$work/data/velmora/registry/HKEY_CURRENT_USER.reg"
state() { stat -c '%n %s %Y %Z' "$work/app/settings.ini" "$stale" "$registry" 2>/dev/null; md5sum "$work/app/settings.ini"; }
before="$(state)"

# "Put Auto Change In Tray": CHButton5 at 208,392, 201 x 33 in the client area.
xdotool mousemove --window "$main_window" 308 408 click 1
wait_for 10 "the main window to go" is_not_viewable "$main_window"
wait_for 20 "the icon to dock" counts icons -ge 1

sleep 1.1 # a rewrite would show in the seconds of the times
timeout 20 "$work/app/velmora" >"$work/second.log" 2>&1 || fail "the second start ended with status $? ($(cat "$work/second.log"))"
wait_for 10 "the window to come back" is_viewable "$main_window"
wait_for 10 "the icon to go" counts icons -eq 0
wait_for 10 "the focus on the window" focused
[ "$(program_processes)" -eq 1 ] || fail "$(program_processes) processes of the program"
[ "$(main_windows)" -eq 1 ] || fail "$(main_windows) main windows"
[ "$(state)" = "$before" ] || fail "the second start changed a setting:
before: $before
after:  $(state)"

# Started again with the window shown: it stays, still one.
timeout 20 "$work/app/velmora" || fail "the third start ended with status $?"
is_viewable "$main_window" || fail "the window went"
[ "$(program_processes)" -eq 1 ] && [ "$(main_windows)" -eq 1 ] || fail "more than one program after the third start"

# Under a window manager: covered by another window, then minimised; each later start brings it
# on top as the active window.
openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
xclock -geometry 900x700+50+50 >/dev/null 2>&1 &
clock_pid=$!
wait_for 20 "the covering window" xdotool search --onlyvisible --class '^XClock$'
clock_window="$(first_window --onlyvisible --class '^XClock$')"
# Whether the window manager stacks the first window above the second (the tray host's panel
# stays above both), and whether it has the main window active.
stacking() { xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/, /\n/g' | grep -n -x "$(printf '0x%x' "$1")" | cut -d: -f1; }
above() { [ "$(stacking "$1")" -gt "$(stacking "$2")" ]; }
on_top() { above "$main_window" "$clock_window"; }
active() { [ "$(xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //')" = "$(printf '0x%x' "$main_window")" ]; }
xdotool windowactivate "$clock_window" 2>/dev/null || xdotool windowraise "$clock_window"
wait_for 10 "the covering window on top" above "$clock_window" "$main_window"
timeout 20 "$work/app/velmora" || fail "the start under a window manager ended with status $?"
wait_for 10 "the window on top" on_top
wait_for 10 "the window active" active
xdotool windowminimize "$main_window"
wait_for 10 "the window to be minimised" is_not_viewable "$main_window"
timeout 20 "$work/app/velmora" || fail "the start for the minimised window ended with status $?"
wait_for 10 "the window back from the taskbar" is_viewable "$main_window"
wait_for 10 "the window active" active
stop_pid "$clock_pid"
clock_pid=
[ "$(program_processes)" -eq 1 ] && [ "$(main_windows)" -eq 1 ] || fail "more than one program under the window manager"

# A copy that does not answer: the later start waits for it, then runs as a program of its own.
kill -STOP "$app_pid"
"$work/app/velmora" >"$work/late.log" 2>&1 &
late_pid=$!
wait_for 30 "the later start's own window" counts main_windows -eq 2
kill -0 "$late_pid" || fail "the later start ended"
stop_pid "$late_pid"
late_pid=
kill -CONT "$app_pid"

# The first copy still answers and quits as before, writing its own settings.
running || fail "the program ended"
xdotool mousemove --window "$main_window" 208 448 click 1
wait_for 15 "the program to end" not_running
wait "$app_pid" || fail "the program ended with status $?"
app_pid=
grep -q 'Delay=7' "$work/app/settings.ini" || fail "settings.ini is $(cat "$work/app/settings.ini")"
echo "PASS"
