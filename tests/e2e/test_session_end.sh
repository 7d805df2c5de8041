#!/usr/bin/env bash
# The end of the session is a Quit: settings changed in the options window and then a signal that
# asks the program to end (the session's SIGTERM, a closed terminal's SIGHUP, Ctrl+C's SIGINT)
# leave the new settings in settings.ini, and the program ends by itself (status 0, not killed by
# the signal).
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"
e2e_begin "${1:?usage: test_session_end.sh path/to/velmora}"
needs xdotool "xdotool (Debian package xdotool)"

e2e_sandbox 1280x1024x24
mkdir -p "$work/run"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"
unset QT_QPA_PLATFORM

# Job control: a program started in the background of a script otherwise ignores SIGINT from the
# start, as a program run with nohup ignores SIGHUP, and such a signal stays ignored (below).
set -m
delay=10
for signal in TERM HUP INT; do
    delay=$((delay + 1))
    printf '[Settings]\r\nRandom=0\r\nStartup=0\r\nDelay=5\r\nDisplay=2\r\n' >"$work/app/settings.ini"
    e2e_start_app "$work/app-$signal.log"

    # "Program Options" (8, 352; 401 x 33), then in the options window the random box (32, 88) and
    # the interval (256, 34), typed over and left unclamped, as the close reads it.
    xdotool mousemove --window "$main_window" 208 368 click 1
    wait_for 15 "the options window" xdotool search --onlyvisible --name '^Options $'
    options="$(first_window --onlyvisible --name '^Options $')"
    xdotool mousemove --window "$options" 40 96 click 1
    xdotool mousemove --window "$options" 270 45 click 1
    xdotool key --window "$options" ctrl+a
    xdotool type --window "$options" "$delay"
    sleep 0.5

    kill -"$signal" "$app_pid"
    e2e_app_ends "after SIG$signal"
    printf '[Settings]\r\nRandom=1\r\nStartup=0\r\nDelay=%s\r\nDisplay=2\r\n' "$delay" >"$work/expected.ini"
    if ! cmp -s "$work/expected.ini" "$work/app/settings.ini"; then
        echo "after SIG$signal settings.ini differs:" >&2
        od -c "$work/app/settings.ini" >&2 || true
        fail "SIG$signal did not keep the settings"
    fi
done

# Settings that cannot be written (a folder in the file's place) do not hold the end up with an
# error box nobody may answer: the error goes to the standard error output and the program ends.
rm "$work/app/settings.ini"
mkdir "$work/app/settings.ini"
e2e_start_app "$work/app-unwritable.log"
kill -TERM "$app_pid"
e2e_app_ends "with settings it cannot write"
grep -q "Unable to write to $work/app/settings.ini" "$work/app-unwritable.log" || fail "the error was not reported"
rmdir "$work/app/settings.ini"

# Started with SIGHUP ignored (nohup): a closed terminal does not end it; SIGTERM still does.
printf '[Settings]\r\nRandom=0\r\nStartup=0\r\nDelay=5\r\nDisplay=2\r\n' >"$work/app/settings.ini"
(
    trap '' HUP
    exec "$work/app/velmora"
) >"$work/app-nohup.log" 2>&1 &
app_pid=$!
app_log="$work/app-nohup.log"
wait_for 30 "the main window" xdotool search --onlyvisible --name '^Velmora$'
kill -HUP "$app_pid"
sleep 1
running || fail "SIGHUP ended a program started with SIGHUP ignored"
kill -TERM "$app_pid"
e2e_app_ends "after SIGTERM"
echo "ok"
