#!/usr/bin/env bash
# "Start Auto Change" with nothing selected, as a user meets it right after a start: from the
# launcher's action (GLib's launcher, the program started by D-Bus activation), from the command
# line and from the button. Each shows the error once, the verb says it and exits 1, and the
# window stays as before: the button offers "Start Auto Change", the three options can be used,
# and --status says the auto change is off. With an entry selected the same button starts it.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"
e2e_begin "${1:?usage: test_failed_start.sh path/to/velmora}"
here="$(dirname "$(readlink -f "$0")")"
needs dbus-daemon "a private session bus (dbus)"
needs gapplication "GLib's application tool (libglib2.0-bin)"
needs_that "the accessibility bus launcher (at-spi2-core)" test -x /usr/libexec/at-spi-bus-launcher
needs_that "Debian's python3 with pyatspi (python3-pyatspi)" /usr/bin/python3 -c 'import pyatspi'

e2e_sandbox 1280x1024x24
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
unset XDG_CURRENT_DESKTOP
velmora="$work/app/velmora"
mkdir -p "$work/run" "$work/data/dbus-1/services" && chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"
printf '[D-BUS Service]\nName=io.github.velmora.Velmora\nExec=%s --service\n' "$velmora" \
    >"$work/data/dbus-1/services/io.github.velmora.Velmora.service"
e2e_session_bus
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
launcher_pid=$!
programs() { pgrep -f -x "$velmora( --service)?" || true; }
cleanup() {
    local pid
    for pid in $(programs); do stop_pid "$pid"; done
    stop_pid "$launcher_pid"
    kill "$bus_pid" 2>/dev/null || true
    e2e_cleanup
}
trap cleanup EXIT

cp "$here/../data/wallpaper/green.bmp" "$work/windows/a.bmp"
printf '[Settings]\r\nRandom=0\r\nStartup=0\r\nDelay=5\r\nDisplay=0\r\n' >"$work/app/settings.ini"
wallpaper() { sed -n 's/^"Wallpaper"="\(.*\)"\r\{0,1\}$/\1/p' "$work/data/velmora/registry/HKEY_CURRENT_USER.reg" 2>/dev/null; }

# The launcher's "Start Auto Change" with nothing running: the bus starts the program for it, the
# start fails and the launcher hears why.
rc=0
timeout 60 gapplication action io.github.velmora.Velmora start >"$work/gapp.out" 2>&1 || rc=$?
[ "$rc" -ne 0 ] || fail "the failed start action succeeded: $(cat "$work/gapp.out")"
grep -q "List index out of bounds (-1)" "$work/gapp.out" || fail "the start action said: $(cat "$work/gapp.out")"
wait_for 30 "the activated program's window" xdotool search --onlyvisible --name '^Velmora$'
main_window="$(first_window --onlyvisible --name '^Velmora$')"

states() { /usr/bin/python3 "$here/atspi_states.py" Velmora >"$work/states" 2>"$work/states.err"; }
has_state() { states && grep -qx "$1" "$work/states"; }
boxes() { xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | grep -vx "$main_window" | wc -l; }
box_count_is() { [ "$(boxes)" -eq "$1" ]; }
# The one error box: its text, then closed with Return.
close_the_box() {
    wait_for 15 "the error box ($1)" box_count_is 1
    wait_for 15 "the box's text ($1)" has_state "label|List index out of bounds (-1)|enabled"
    local box
    box="$(xdotool search --onlyvisible --name '^Velmora$' | grep -vx "$main_window" | head -n 1)"
    xdotool windowfocus "$box"
    sleep 0.3
    xdotool key Return
    wait_for 15 "the error box to close ($1)" box_count_is 0
}
verb() {
    rc=0
    timeout 40 "$velmora" "$@" >"$work/out" 2>"$work/err" || rc=$?
    out="$(cat "$work/out")"
    err="$(cat "$work/err")"
}
# The window as before the press, and the program's own word for it.
expect_stopped() {
    wait_for 15 "the button to offer Start ($1)" has_state "push button|Start Auto Change|enabled"
    ! grep -q "|Stop Auto Change|" "$work/states" || fail "$1: the button offers Stop"
    verb --status
    [ "$rc" = 0 ] && grep -qx "auto-change: off" <<<"$out" || fail "$1: --status said $rc '$out' '$err'"
    [ -z "$(wallpaper)" ] || fail "$1: the wallpaper changed to $(wallpaper)"
    [ "$(boxes)" -eq 0 ] || fail "$1: the error showed again"
}

close_the_box "the launcher's action"
expect_stopped "the launcher's action"

verb --start
[ "$rc" = 1 ] && [ -z "$out" ] && [ "$err" = "velmora: List index out of bounds (-1)" ] ||
    fail "--start: status $rc, output '$out', error '$err'"
close_the_box "--start"
expect_stopped "--start"

# The button itself: CHButton3 at (8, 392), 201 x 33.
xdotool mousemove --window "$main_window" 108 408 sleep 0.3 click 1
close_the_box "the button"
expect_stopped "the button"

# The three options can be used: "Program Options" opens the window that holds them.
xdotool mousemove --window "$main_window" 208 368 sleep 0.3 click 1
wait_for 20 "the options window" xdotool search --onlyvisible --name '^Options $'
options_window="$(first_window --onlyvisible --name '^Options $')"
options_enabled() {
    has_state "check box|Pick pictures randomly|enabled" &&
        has_state "spin button|Set Background Change Interval|enabled" &&
        has_state "combo box|Display Wallpaper Style :|enabled"
}
wait_for 20 "the three options enabled" options_enabled

# With the entry selected the same press starts the auto change, and the options go grey.
xdotool mousemove --window "$main_window" 460 31 sleep 0.3 click 1
xdotool mousemove --window "$main_window" 108 408 sleep 0.3 click 1
wait_for 15 "the button to offer Stop" has_state "push button|Stop Auto Change|enabled"
wait_for 15 "the options greyed out" has_state "check box|Pick pictures randomly|disabled"
verb --status
grep -qx "auto-change: on" <<<"$out" || fail "--status after the start said: $out"
[ "$(wallpaper)" = "$work/windows/a.bmp" ] || fail "the start applied '$(wallpaper)'"
[ "$(boxes)" -eq 0 ] || fail "an error box after the start"
is_viewable "$options_window" || fail "the options window went away"

verb --quit
[ "$rc" = 0 ] || fail "--quit: $rc '$err'"
none_running() { [ -z "$(programs)" ]; }
wait_for 15 "the program to end" none_running
echo "PASS"
