#!/usr/bin/env bash
# The command line and the launcher's actions, as a user and a script use them: --help,
# --version and a wrong option answer without a display; the verbs reach the running program
# over a private session bus (a verb with no program running either starts it or says so); an
# error shows in the window and on the verb's standard error; --quit ends the program with its
# settings written. Then the launcher: GLib's own launcher runs the entry's "Next Picture" action
# (D-Bus activation starts the program from the service file), and `gapplication` its "Quit".
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"
e2e_begin "${1:?usage: test_command_line.sh path/to/velmora}"
needs dbus-daemon "a private session bus (dbus)"
needs gapplication "GLib's application tool (libglib2.0-bin)"
needs_that "GLib's Python bindings (python3-gi)" /usr/bin/python3 -c 'from gi.repository import Gio'

velmora="$work/app/velmora"
# The verb's standard output, error and exit status: runs VELMORA ARGS... into $out, $err, $rc.
verb() {
    rc=0
    timeout 40 "$velmora" "$@" >"$work/out" 2>"$work/err" || rc=$?
    out="$(cat "$work/out")"
    err="$(cat "$work/err")"
}
expect() { # expect RC OUT ERR WHAT
    [ "$rc" = "$1" ] && [ "$out" = "$2" ] && [ "$err" = "$3" ] ||
        fail "$4: status $rc, output '$out', error '$err' (expected $1, '$2', '$3')"
}

# No display at all, no bus: the answers that need neither.
e2e_sandbox 1024x768x24
display="$DISPLAY"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
verb --version
[ "$rc" = 0 ] && [[ "$out" =~ ^velmora\ [0-9]+\.[0-9]+\.[0-9]+$ ]] && [ -z "$err" ] || fail "--version: $rc '$out' '$err'"
verb --help
[ "$rc" = 0 ] && [[ "$out" == "Usage: velmora [OPTION]"* ]] && [[ "$out" == *"  --status "* ]] && [ -z "$err" ] ||
    fail "--help: $rc '$out' '$err'"
[[ "$out" != *--service* ]] || fail "--help shows the bus's own option: $out"
help="$out"
verb -h
[ "$rc" = 0 ] && [ "$out" = "$help" ] || fail "-h: $rc '$out' '$err'"
verb -V
[ "$rc" = 0 ] && [[ "$out" =~ ^velmora\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "-V: $rc '$out' '$err'"
verb --frobnicate
expect 2 "" "velmora: unknown option '--frobnicate'
Try 'velmora --help' for more information." "an unknown option"
verb --next extra
[ "$rc" = 2 ] && [[ "$err" == "velmora: unexpected argument 'extra'"* ]] || fail "an operand: $rc '$err'"
verb --status
expect 1 "" "velmora: Velmora is not running." "--status without a bus"
export DISPLAY="$display"

# The session: a private bus that finds the program's service file in the sandbox's data home,
# and the launcher beside it.
mkdir -p "$work/run" "$work/data/dbus-1/services" "$work/data/applications" && chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"
printf '[D-BUS Service]\nName=io.github.velmora.Velmora\nExec=%s --service\n' "$velmora" \
    >"$work/data/dbus-1/services/io.github.velmora.Velmora.service"
launcher="${program%/src/app/velmora}/data/io.github.velmora.Velmora.desktop"
[ -f "$launcher" ] || fail "no launcher at $launcher (built by the target velmora_desktop_entry)"
sed "s#^Exec=velmora#Exec=$velmora#" "$launcher" >"$work/data/applications/io.github.velmora.Velmora.desktop"
e2e_session_bus
# The program's processes, the one the bus started (with --service) among them.
programs() { pgrep -f -x "$velmora( --service)?" || true; }
cleanup() {
    local pid
    for pid in $(programs); do stop_pid "$pid"; done
    kill "$bus_pid" 2>/dev/null || true
    e2e_cleanup
}
trap cleanup EXIT

green="$(dirname "$(readlink -f "$0")")/../data/wallpaper/green.bmp"
cp "$green" "$work/windows/a.bmp"
cp "$green" "$work/windows/b.bmp"
printf '[Settings]\r\nRandom=0\r\nStartup=0\r\nDelay=7\r\nDisplay=0\r\n' >"$work/app/settings.ini"
wallpaper() { sed -n 's/^"Wallpaper"="\(.*\)"\r\{0,1\}$/\1/p' "$work/data/velmora/registry/HKEY_CURRENT_USER.reg" 2>/dev/null; }
wallpaper_is() { [ "$(wallpaper)" = "$1" ]; }
status_line() { grep -x "$1: .*" <<<"$out" | sed "s/^$1: //"; }

for v in --stop --quit; do
    verb "$v"
    expect 1 "" "velmora: Velmora is not running." "$v with nothing running"
done

# --next with nothing running starts the program, which then takes the step: the list's second
# picture (the first tick's). The start ends only with the program.
"$velmora" --next >"$work/first.out" 2>"$work/first.err" &
app_pid=$!
app_log="$work/first.err"
wait_for 30 "the main window" xdotool search --onlyvisible --name '^Velmora$'
main_window="$(first_window --onlyvisible --name '^Velmora$')"
scanned="$(ls "$work/windows"/*.bmp | head -n 2)"
applied() { [ -n "$(wallpaper)" ]; }
wait_for 15 "the step to apply a picture" applied
first="$(wallpaper)"
grep -qxF "$first" <<<"$scanned" || fail "--next applied '$first'"
# The window is the launcher's: X11's class is the entry's StartupWMClass.
xprop -id "$main_window" WM_CLASS | grep -q '"velmora", "Velmora"' || fail "WM_CLASS $(xprop -id "$main_window" WM_CLASS)"

verb --status
[ "$rc" = 0 ] && [ -z "$err" ] || fail "--status: $rc '$err'"
[ "$(status_line wallpaper)" = "$first" ] && [ "$(status_line auto-change)" = off ] &&
    [ "$(status_line pictures)" = 2 ] && [ "$(status_line interval-minutes)" = 7 ] &&
    [ "$(status_line order)" = list ] && [ "$(status_line style)" = center ] || fail "--status said: $out"

# An error: shown in the window as always, and the same text on the verb's standard error.
boxes() { xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | grep -vx "$main_window" | wc -l; }
has_box() { [ "$(boxes)" -ge 1 ]; }
no_box() { [ "$(boxes)" -eq 0 ]; }
verb --change
expect 1 "" "velmora: List index out of bounds (-1)" "--change with nothing selected"
wait_for 10 "the error box" has_box
box_window="$(xdotool search --onlyvisible --name '^Velmora$' | grep -vx "$main_window" | head -n 1)"
xdotool windowfocus "$box_window"
box_focused() { [ "$(xdotool getwindowfocus)" = "$box_window" ]; }
wait_for 10 "the box to take the focus" box_focused
xdotool key Return
wait_for 10 "the error box to close" no_box

# Select the second entry (rows of 13 pixels from 416,24 in the client area), then start and
# stop the auto change; each verb asked again in its state does nothing.
xdotool mousemove --window "$main_window" 450 37 click 1
verb --start
expect 0 "" "" "--start"
verb --start
expect 0 "" "" "--start while running"
verb --status
[ "$(status_line auto-change)" = on ] && [ "$(status_line next-change-seconds)" -gt 400 ] ||
    fail "--status while running said: $out"
verb --next
expect 0 "" "" "--next while running"
verb --stop
expect 0 "" "" "--stop"
verb --stop
expect 0 "" "" "--stop while stopped"
verb --status
[ "$(status_line auto-change)" = off ] || fail "--status after --stop said: $out"
[ "$(xdotool search --onlyvisible --name '^Velmora$' | wc -l)" -eq 1 ] || fail "a verb opened a window"

# --quit: the program ends with its settings written, and the first start with it.
sed -i 's/Delay=7/Delay=9/' "$work/app/settings.ini"
verb --quit
expect 0 "" "" "--quit"
e2e_app_ends "after --quit"
grep -q 'Delay=7' "$work/app/settings.ini" || fail "settings.ini is $(cat "$work/app/settings.ini")"
[ ! -s "$work/first.err" ] || fail "the first start printed: $(cat "$work/first.err")"

# The launcher's "Stop Auto Change" with no program running: the bus starts it for the request,
# which it refuses before it reads a setting or shows a window, and it ends.
sum_before="$(md5sum "$work/app/settings.ini")"
if gapplication action io.github.velmora.Velmora stop >"$work/gapp.out" 2>&1; then
    fail "the stop action with nothing running succeeded"
fi
grep -q "Velmora is not running." "$work/gapp.out" || fail "the stop action said: $(cat "$work/gapp.out")"
none_running() { [ -z "$(programs)" ]; }
wait_for 15 "the program the bus started to end" none_running
[ "$(md5sum "$work/app/settings.ini")" = "$sum_before" ] || fail "the refused action touched settings.ini"

# The launcher's "Next Picture" as GNOME's dash runs it (GLib's launcher, D-Bus activatable):
# the bus starts the program, which takes the step.
registry="$work/data/velmora/registry/HKEY_CURRENT_USER.reg"
sed -i 's/^"Wallpaper"=.*/"Wallpaper"="none"\r/' "$registry"
before="$(wallpaper)"
[ "$before" = none ] || fail "the registry's wallpaper could not be reset: $(cat "$registry")"
/usr/bin/python3 - "$work/data/applications/io.github.velmora.Velmora.desktop" <<'EOF'
import sys
import time
from gi.repository import Gio, GLib
info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])
assert info.list_actions() == ["next", "start", "stop", "quit"], info.list_actions()
assert info.get_action_name("next") == "Next Picture"
info.launch_action("next", None)
# The bus drops a call that waits for its service to start when the caller leaves first; a
# launcher stays (as the desktop's shell does) until the program runs and has taken the call.
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
name = "io.github.velmora.Velmora"
for _ in range(300):
    if bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                     GLib.Variant("(s)", (name,)), GLib.VariantType("(b)"), 0, -1, None).unpack()[0]:
        break
    time.sleep(0.1)
bus.call_sync(name, "/io/github/velmora/Velmora", "org.freedesktop.DBus.Peer", "Ping", None, None, 0, -1, None)
EOF
wait_for 30 "the activated program's window" xdotool search --onlyvisible --name '^Velmora$'
changed() { [ "$(wallpaper)" != "$before" ]; }
wait_for 15 "the action to change the wallpaper" changed
[ "$(programs | wc -l)" -eq 1 ] || fail "$(programs | wc -l) programs"
gapplication action io.github.velmora.Velmora quit || fail "gapplication action quit: status $?"
wait_for 15 "the activated program to end" none_running
echo "PASS"
