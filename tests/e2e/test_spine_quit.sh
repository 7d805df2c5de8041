#!/usr/bin/env bash
# Runs the real program under a private X server, presses "Quit Program" and checks that the
# program ended and wrote settings.ini beside its executable with the defaults.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"
e2e_begin "${1:?usage: test_spine_quit.sh path/to/velmora}"

e2e_sandbox 1280x1024x24
mkdir -p "$work/run"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"
unset QT_QPA_PLATFORM

e2e_start_app "$work/app.log"

# "Quit Program" lies at 8, 432 with a size of 401 x 33 in the window's client area.
xdotool mousemove --window "$main_window" 208 448 click 1

wait_for 15 "the program to end" not_running
wait "$app_pid" || fail "program did not end cleanly (status $?)"
app_pid=

printf '[Settings]\r\nRandom=0\r\nStartup=0\r\nDelay=1\r\nDisplay=0\r\n' >"$work/expected.ini"
if ! cmp "$work/expected.ini" "$work/app/settings.ini"; then
    echo "settings.ini differs:"
    od -c "$work/app/settings.ini" 2>/dev/null || echo "(missing)"
    exit 1
fi
echo "ok"
