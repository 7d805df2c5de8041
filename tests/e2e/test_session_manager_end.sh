#!/usr/bin/env bash
# The X session manager's end of the session is a Quit too: settings changed in the options
# window, then the session manager's request to save for a shutdown (as at a logout) writes them
# as Quit writes them; its order to die then ends the program (status 0) without writing them a
# second time. A logout called off after the save leaves the next end to write the settings again.
# The session manager is a real one (libSM) for this one client.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"
e2e_begin "${1:?usage: test_session_manager_end.sh path/to/velmora}"
needs xdotool "xdotool (Debian package xdotool)"
manager="$(dirname "$program")/velmora-test-session-manager"
needs_that "the test session manager (libsm-dev, libice-dev)" test -x "$manager"

e2e_sandbox 1280x1024x24
mkdir -p "$work/run"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"
unset QT_QPA_PLATFORM

mkfifo "$work/orders"
"$manager" <"$work/orders" >"$work/manager.out" 2>&1 &
manager_pid=$!
exec 3>"$work/orders"
cleanup() {
    exec 3>&- || true
    stop_pid "$manager_pid"
    e2e_cleanup
}
trap cleanup EXIT
wait_for 10 "the session manager's address" test -s "$work/manager.out"
SESSION_MANAGER="$(head -n 1 "$work/manager.out")"
export SESSION_MANAGER
reported() { grep -qx "$1" "$work/manager.out"; }

printf '[Settings]\r\nRandom=0\r\nStartup=0\r\nDelay=5\r\nDisplay=2\r\n' >"$work/app/settings.ini"
e2e_start_app "$work/app.log"
wait_for 15 "the program to register with the session manager" reported registered

# "Program Options" (8, 352; 401 x 33); the random box (32, 88) in the options window.
xdotool mousemove --window "$main_window" 208 368 click 1
wait_for 15 "the options window" xdotool search --onlyvisible --name '^Options $'
options="$(first_window --onlyvisible --name '^Options $')"
xdotool mousemove --window "$options" 40 96 click 1
sleep 0.5

echo save >&3
wait_for 15 "the program's answer to the request to save" reported saved
printf '[Settings]\r\nRandom=1\r\nStartup=0\r\nDelay=5\r\nDisplay=2\r\n' >"$work/expected.ini"
cmp -s "$work/expected.ini" "$work/app/settings.ini" || fail "the request to save did not keep the settings: $(od -c "$work/app/settings.ini")"
running || fail "the program ended before the session manager said so"

# Written once: what is in the file now stays when the program dies.
printf '[Settings]\r\nRandom=1\r\nStartup=0\r\nDelay=77\r\nDisplay=2\r\n' >"$work/app/settings.ini"
cp "$work/app/settings.ini" "$work/marked.ini"
echo die >&3
e2e_app_ends "when the session manager says so"
cmp -s "$work/marked.ini" "$work/app/settings.ini" || fail "the settings were written a second time"

# A logout called off after the save (another program refused it): the session goes on, an option
# changes, and the end that comes later (SIGTERM) writes the settings of that moment.
: >"$work/manager.out"
e2e_start_app "$work/app.log"
wait_for 15 "the program to register with the session manager" reported registered
echo save >&3
wait_for 15 "the program's answer to the request to save" reported saved
echo cancel >&3
xdotool mousemove --window "$main_window" 208 368 click 1
wait_for 15 "the options window" xdotool search --onlyvisible --name '^Options $'
options="$(first_window --onlyvisible --name '^Options $')"
xdotool mousemove --window "$options" 40 96 click 1
changed() { grep -q 'Random=0' "$work/app/settings.ini"; }
kill -TERM "$app_pid"
e2e_app_ends "at SIGTERM"
changed || fail "the change after the called-off logout was lost: $(od -c "$work/app/settings.ini")"
echo "ok"
