#!/usr/bin/env bash
# Requests from outside where the session is less kind, all with Qt's own event dispatcher
# (QT_NO_GLIB=1) rather than GLib's: no display at all; a verb from a terminal without one; a later
# start bringing the window back from the tray; a request whose caller gave up while the copy was
# stopped is never carried out later; a request the ending copy drops is answered at once; a bus
# start nobody asked a window of (introspection) ends without one; a bus start for "Quit" while a
# plain start comes shows the window and loses nothing; the toolkit's own options.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"
e2e_begin "${1:?usage: test_channel.sh path/to/velmora}"
needs dbus-daemon "a private session bus (dbus)"
needs gdbus "GLib's bus tool (libglib2.0-bin)"
needs trayer "an XEmbed tray host (trayer)"
needs_that "python3" command -v python3

velmora="$work/app/velmora"
export QT_NO_GLIB=1
e2e_sandbox 1024x768x24
mkdir -p "$work/run" "$work/data/dbus-1/services" && chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"
printf '[D-BUS Service]\nName=io.github.velmora.Velmora\nExec=%s --service\n' "$velmora" \
    >"$work/data/dbus-1/services/io.github.velmora.Velmora.service"
printf '[Settings]\r\nRandom=0\r\nStartup=0\r\nDelay=7\r\nDisplay=0\r\n' >"$work/app/settings.ini"

# A verb or start: runs VELMORA ARGS... into $out, $err, $rc; a hang is status 124.
verb() {
    rc=0
    timeout 60 "$velmora" "$@" >"$work/out" 2>"$work/err" || rc=$?
    out="$(cat "$work/out")"
    err="$(cat "$work/err")"
}

# Without a display and with no copy to hand over to: one line and status 1, no core dump. A
# display that cannot be opened: the toolkit's reason, in one line as well.
for args in "" "--next" "-style fusion"; do
    # shellcheck disable=SC2086 # the arguments, one a word
    DISPLAY='' WAYLAND_DISPLAY='' verb $args
    [ "$rc" = 1 ] && [ -z "$out" ] && [ "$err" = "velmora: cannot open a display (DISPLAY and WAYLAND_DISPLAY are not set)" ] ||
        fail "'velmora $args' without a display: status $rc, '$out', '$err'"
done
DISPLAY=:93 verb
[ "$rc" = 1 ] && [[ "$err" =~ ^velmora:\ cannot\ open\ a\ display\ \(.*:93.*\)$ ]] && [[ "$err" != *$'\n'* ]] ||
    fail "a display that is not there: status $rc, '$err'"

e2e_session_bus
programs() { pgrep -f -x "$velmora( --service| -platform offscreen -reverse --style=fusion)?" || true; }
none_running() { [ -z "$(programs)" ]; }
windows() { xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | wc -l; }
owned() { gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner io.github.velmora.Velmora | grep -q true; }
trayer_pid=
cleanup() {
    local pid
    for pid in $(programs); do
        kill -CONT "$pid" 2>/dev/null || true
        stop_pid "$pid"
    done
    stop_pid "$trayer_pid"
    kill "$bus_pid" 2>/dev/null || true
    e2e_cleanup
}
trap cleanup EXIT
monotonic_ms() { python3 -c 'import time; print(int(time.monotonic() * 1000))'; }

start_trayer
e2e_start_app "$work/app.log"

# A verb from a terminal with no display: the bus alone carries it.
DISPLAY='' WAYLAND_DISPLAY='' verb --status
[ "$rc" = 0 ] && grep -qx 'auto-change: off' <<<"$out" || fail "--status without a display: $rc '$out' '$err'"

# Into the tray ("Put Auto Change In Tray", 208,392, 201 x 33), then a plain start: the window
# is back and the start ends, one copy.
xdotool mousemove --window "$main_window" 308 408 click 1
wait_for 10 "the main window to go to the tray" is_not_viewable "$main_window"
verb
[ "$rc" = 0 ] || fail "the second start: status $rc, '$err'"
wait_for 10 "the window back from the tray" is_viewable "$main_window"
[ "$(programs | wc -l)" = 1 ] || fail "$(programs | wc -l) copies after the second start"

# Stopped while its caller waits: "Quit" with a deadline that passes meanwhile. The caller hears
# nothing in time; the copy, running again, refuses it instead of quitting.
kill -STOP "$app_pid"
deadline=$(($(monotonic_ms) + 1500))
late=0
gdbus call --session --timeout 2 --dest io.github.velmora.Velmora --object-path /io/github/velmora/Velmora \
    --method org.freedesktop.Application.ActivateAction quit '[]' "{'velmora-deadline': <int64 $deadline>}" \
    >"$work/late.out" 2>&1 || late=$?
[ "$late" != 0 ] || fail "the stopped copy answered: $(cat "$work/late.out")"
kill -CONT "$app_pid"
verb --status
[ "$rc" = 0 ] || fail "--status after the late quit: $rc '$err'"
running || fail "the copy carried out a quit its caller had given up on"

# Stopped while a quit and then a status wait for it: the quit is carried out, and the status,
# dropped as the copy ends, is answered at once (not after the verbs' 30 s deadline): no copy
# runs any more.
kill -STOP "$app_pid"
timeout 60 "$velmora" --quit >"$work/quit.out" 2>&1 &
quit_pid=$!
sleep 0.5
timeout 20 "$velmora" --status >"$work/status.out" 2>&1 &
status_pid=$!
sleep 0.5
kill -CONT "$app_pid"
wait "$quit_pid" || fail "--quit: status $?, $(cat "$work/quit.out")"
status_rc=0
wait "$status_pid" || status_rc=$?
[ "$status_rc:$(cat "$work/status.out")" = "1:velmora: Velmora is not running." ] ||
    fail "the status queued behind --quit: status $status_rc, $(cat "$work/status.out")"
e2e_app_ends "after --quit"

# Asked about by a tool (introspection), the bus starts the program for nothing: it ends by itself
# and never shows a window.
gdbus introspect --session --dest io.github.velmora.Velmora --object-path /io/github/velmora/Velmora >/dev/null
started_for_nothing() { [ -n "$(programs)" ]; }
wait_for 10 "the bus to start the program" started_for_nothing
SECONDS=0
while [ -n "$(programs)" ]; do
    [ "$(windows)" = 0 ] || fail "a window no one asked for"
    [ "$SECONDS" -lt 30 ] || fail "the program the bus started does not end"
    sleep 0.2
done

# The bus starts the program for "Quit" (nothing to quit) and a plain start comes meanwhile: the
# quit is refused, the plain start's window shows, and it stays.
gdbus call --session --dest io.github.velmora.Velmora --object-path /io/github/velmora/Velmora \
    --method org.freedesktop.Application.ActivateAction quit '[]' '{}' >"$work/quit.out" 2>&1 &
quit_pid=$!
wait_for 10 "the bus to start the program" owned
verb
[ "$rc" = 0 ] || fail "the plain start beside the bus's: status $rc, '$err'"
if wait "$quit_pid"; then fail "the quit with nothing running succeeded"; fi
grep -q 'Velmora is not running.' "$work/quit.out" || fail "the quit said: $(cat "$work/quit.out")"
wait_for 20 "the plain start's window" xdotool search --onlyvisible --name '^Velmora$'
sleep 6 # past the bus start's wait
[ "$(windows)" = 1 ] && [ "$(programs | wc -l)" = 1 ] || fail "$(windows) windows, $(programs | wc -l) copies"
verb --quit
[ "$rc" = 0 ] || fail "--quit: $rc '$err'"
wait_for 15 "the program to end" none_running

# The toolkit's own options pass through to it.
"$velmora" -platform offscreen -reverse --style=fusion >"$work/offscreen.log" 2>&1 &
app_pid=$!
app_log="$work/offscreen.log"
wait_for 20 "the offscreen copy" owned
verb --status
[ "$rc" = 0 ] && grep -qx 'interval-minutes: 7' <<<"$out" || fail "--status of the offscreen copy: $rc '$out' '$err'"
[ "$(windows)" = 0 ] || fail "the offscreen copy showed a window on the display"
verb --quit
e2e_app_ends "after --quit"
echo "PASS"
