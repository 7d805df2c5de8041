#!/usr/bin/env bash
# Both windows through the accessibility tree (AT-SPI), as a screen reader reads them: every
# control has a role and a name; the interval field is a spin button with its value and bounds,
# it and the style drop-down named by their labels; the list is named by its caption, the
# preview is a named image. The list options menu, opened by the accessibility action "Press" on
# "List Options", and the tray menu, opened on the icon in a real tray host, are in the tree as
# popup menus with their items while they are open.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"
e2e_begin "${1:?usage: test_accessibility.sh path/to/velmora}"
here="$(dirname "$(readlink -f "$0")")"
needs dbus-daemon "a private session bus (dbus)"
needs_that "the accessibility bus launcher (at-spi2-core)" test -x /usr/libexec/at-spi-bus-launcher
needs_that "Debian's python3 with pyatspi (python3-pyatspi)" /usr/bin/python3 -c 'import pyatspi'
needs trayer "an XEmbed tray host (trayer)"

e2e_sandbox 1280x1024x24
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
unset XDG_CURRENT_DESKTOP
mkdir -p "$work/run" && chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"

e2e_session_bus
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
launcher_pid=$!
trayer_pid=
cleanup() {
    stop_pid "$app_pid"
    stop_pid "$trayer_pid"
    stop_pid "$launcher_pid"
    # The launcher ends the accessibility bus it started; the session bus is ours to end.
    kill "$bus_pid" 2>/dev/null || true
    e2e_cleanup
}
trap cleanup EXIT

start_trayer
e2e_start_app "$work/app.log"
tree() { /usr/bin/python3 "$here/atspi_tree.py" Velmora >"$work/tree" 2>"$work/tree.err"; }
press() { /usr/bin/python3 "$here/atspi_press.py" Velmora "$@"; }
wait_for 30 "the main window in the accessibility tree" tree
grep -q '|list|Items Currently in the List$' "$work/tree" || fail "no list named by its caption: $(cat "$work/tree")"
grep -q '|image|Preview$' "$work/tree" || fail "no preview image: $(grep -n 'image\|filler' "$work/tree")"

# A popup menu with exactly these items (separators between them) in the tree, while it is open.
menu_items() { awk -F'|' '$2 == "popup menu" { depth = $1; on = 1; next } on && $1 <= depth { on = 0 } on && $2 == "menu item" { print $3 }' "$work/tree" | paste -sd,; }
has_menu() { tree && [ "$(menu_items)" = "$1" ]; }
no_menu() { tree && ! grep -q '|popup menu|' "$work/tree"; }
no_menu || fail "a menu in the tree before any was opened: $(cat "$work/tree")"

# "List Options" by the screen reader's "Press": the list options menu.
press "push button" "List Options" Press || fail "no Press on List Options"
wait_for 30 "the list options menu in the tree" has_menu "Open Picture,Delete Picture,Add Multiple Pictures,Load A List,Save Current List"
xdotool key Escape
wait_for 30 "the list options menu to leave the tree" no_menu

# "Program Options" opens the options window.
xdotool mousemove --window "$main_window" 208 368 click 1
has_spin() { tree && grep -q '|spin button|' "$work/tree"; }
wait_for 30 "the options window in the accessibility tree" has_spin
grep -q '|spin button|Set Background Change Interval|1|1|1000$' "$work/tree" ||
    fail "the interval is no spin button with value 1 of 1 to 1000: $(grep -n 'spin\|text' "$work/tree")"
grep -q '|combo box|Display Wallpaper Style :$' "$work/tree" ||
    fail "the style drop-down is not named by its label: $(grep -n 'combo' "$work/tree")"

# Every control a user can reach needs a name; frames, panels, fillers and the like may go without.
check_names() {
    local unnamed
    unnamed="$(awk -F'|' '$2 ~ /^(push button|check box|combo box|spin button|list|text|toggle button|radio button|menu item|page tab|slider|scroll bar|table|tree|image)$/ && $3 == ""' "$work/tree")"
    [ -z "$unnamed" ] || fail "controls without a name:
$unnamed
--- the whole tree:
$(cat "$work/tree")"
}
check_names

# The tray menu: the options window closed ("Close" at 96,136, 177 x 25), into the tray, the
# right button on the docked icon.
options_window="$(first_window --onlyvisible --name '^Options $')"
xdotool mousemove --window "$options_window" 184 148 click 1
wait_for 10 "the options window to close" is_not_viewable "$options_window"
xdotool mousemove --window "$main_window" 308 408 click 1
wait_for 10 "the main window to go" is_not_viewable "$main_window"
icon() { xdotool search --onlyvisible --classname velmora 2>/dev/null | grep -vx "$main_window" | head -n 1; }
icon_docked() { [ -n "$(icon)" ]; }
wait_for 20 "the icon to dock" icon_docked
geometry "$(icon)"
xdotool mousemove "$((X + W / 2))" "$((Y + H / 2))"
sleep 0.3
xdotool click 3
wait_for 30 "the tray menu in the tree" has_menu "Restore Form,Change Wallpaper,Exit"
check_names
xdotool key Escape
wait_for 30 "the tray menu to leave the tree" no_menu
echo "ok"
