#!/usr/bin/env bash
# Both windows through the accessibility tree (AT-SPI), as a screen reader reads them: every
# control has a role and a name; the interval field is a spin button with its value and bounds;
# the list is named by its caption.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"
e2e_begin "${1:?usage: test_accessibility.sh path/to/velmora}"
here="$(dirname "$(readlink -f "$0")")"
needs dbus-daemon "a private session bus (dbus)"
needs_that "the accessibility bus launcher (at-spi2-core)" test -x /usr/libexec/at-spi-bus-launcher
needs_that "Debian's python3 with pyatspi (python3-pyatspi)" /usr/bin/python3 -c 'import pyatspi'

e2e_sandbox 1280x1024x24
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
unset XDG_CURRENT_DESKTOP
mkdir -p "$work/run" && chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"

dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$work/bus.address" 4>"$work/bus.pid"
bus_pid="$(cat "$work/bus.pid")"
export DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$work/bus.address")"
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
launcher_pid=$!
cleanup() {
    stop_pid "$app_pid"
    stop_pid "$launcher_pid"
    # The launcher ends the accessibility bus it started; the session bus is ours to end.
    kill "$bus_pid" 2>/dev/null || true
    e2e_cleanup
}
trap cleanup EXIT

e2e_start_app "$work/app.log"
tree() { /usr/bin/python3 "$here/atspi_tree.py" Velmora >"$work/tree" 2>"$work/tree.err"; }
wait_for 30 "the main window in the accessibility tree" tree
grep -q '|list|Items Currently in the List$' "$work/tree" || fail "no list named by its caption: $(cat "$work/tree")"

# "Program Options" opens the options window.
xdotool mousemove --window "$main_window" 208 368 click 1
has_spin() { tree && grep -q '|spin button|' "$work/tree"; }
wait_for 30 "the options window in the accessibility tree" has_spin
grep -q '|spin button|Set Background Change Interval|1|1|1000$' "$work/tree" ||
    fail "the interval is no spin button with value 1 of 1 to 1000: $(grep -n 'spin\|text' "$work/tree")"

# Every control a user can reach needs a name; frames, panels, fillers and the like may go without.
unnamed="$(awk -F'|' '$2 ~ /^(push button|check box|combo box|spin button|list|text|toggle button|radio button|menu item|page tab|slider|scroll bar|table|tree)$/ && $3 == ""' "$work/tree")"
[ -z "$unnamed" ] || fail "controls without a name:
$unnamed
--- the whole tree:
$(cat "$work/tree")"
echo "ok"
