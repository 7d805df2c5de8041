#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# sway without a pointer: headless sway as an unprivileged user and the program on Wayland with a
# private session bus, driven from the keyboard alone (wtype). Tab to "List Options", Space opens
# its menu, "Add Multiple Pictures" takes a typed name in the file dialog; Return opens the menu
# again and "Save Current List" writes the list with the picture added. A second start then ends
# with status 0 and leaves one program with one main window, and a verb needs no display.
# $1: the program.
set -euo pipefail

here="$(dirname "$(readlink -f "$0")")"
# shellcheck source=../e2e/lib.sh
source "$here/../e2e/lib.sh"
# shellcheck source=lib_velmora.sh
source "$here/lib_velmora.sh"
# shellcheck source=lib_sway.sh
source "$here/lib_sway.sh"
e2e_begin "$1"

needs sway "sway"
needs wtype "wtype"
needs setpriv "setpriv (util-linux)"
needs dbus-daemon "a private session bus (dbus)"
needs_that "an unprivileged user nobody" id nobody

sway_pid=
bus_pid=
cleanup() {
    stop_pid "$app_pid"
    app_pid=
    stop_pid "$sway_pid"
    [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
    e2e_cleanup
}
trap cleanup EXIT

sway_start "$program"
export SWAYSOCK="$sway_ipc"
as_user dbus-daemon --session --fork --address="unix:path=$XDG_RUNTIME_DIR/bus" --print-pid=1 >"$work/bus.pid"
bus_pid="$(cat "$work/bus.pid")"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
mkdir -p "$work/pictures"
picture="$work/pictures/Sea.bmp"
convert -size 8x8 xc:navy "BMP3:$picture"
chown -R nobody:nogroup "$work/pictures"

app_log="$work/app.log"
QT_QPA_PLATFORM=wayland "${as_user_command[@]}" "$work/app/velmora" >"$app_log" 2>&1 &
app_pid=$!
tree() { as_user swaymsg -t get_tree; }
has_window() { tree | grep -q "\"name\": \"$1\""; }
not_has_window() { ! has_window "$1"; }
wait_for 60 "the main window" has_window Velmora
sleep 1

# Keys into the focused window, all in one go: a menu stays open only while the virtual keyboard
# that opened it is there. Qt drops keys that come before it has the keyboard map, so the first
# one is a Shift alone.
keys() {
    local args=(-s 400 -k Shift_L) key
    for key in "$@"; do args+=(-s 300 -k "$key"); done
    as_user wtype "${args[@]}"
    sleep 0.5
}
type_text() {
    as_user wtype -s 400 "$1"
    sleep 0.3
}

# The list has the focus first. List Options; Open Picture, Delete Picture, (line), Add Multiple
# Pictures.
keys Tab space Down Down Down Return
wait_for 20 "the picture dialog" has_window "Add image file ..."
sleep 0.5
type_text "$picture"
keys Return
wait_for 20 "the dialog to close" not_has_window "Add image file ..."

# Back on "List Options": Return opens the menu, Up goes to its last item, Save Current List.
keys Return Up Return
wait_for 20 "the save dialog" has_window "Saving list of image files"
sleep 0.5
type_text "$work/saved.lst"
keys Return
wait_for 20 "the list file" test -f "$work/saved.lst"
expected="$(printf '2\r\n%s\r\n%s\r\n' "$WINDIR/TwoColour.jpg" "$picture" | od -An -c)"
[ "$(od -An -c "$work/saved.lst")" = "$expected" ] || fail "the list file holds: $(cat -A "$work/saved.lst")"

# Started again: the later start hands over and ends.
timeout 20 env QT_QPA_PLATFORM=wayland "${as_user_command[@]}" "$work/app/velmora" >"$work/second.log" 2>&1 ||
    fail "the second start ended with status $? ($(cat "$work/second.log"))"
[ "$(tree | grep -c '"name": "Velmora"')" -eq 1 ] || fail "more than one main window"
[ "$(pgrep -c -f -x "$work/app/velmora")" -eq 1 ] || fail "more than one program"
running || fail "the program ended"

# A verb from a terminal without a display: the bus alone carries it to the copy on Wayland.
status="$(timeout 20 env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${as_user_command[@]}" "$work/app/velmora" --status)" ||
    fail "--status without a display ended with status $?"
grep -qx 'pictures: 2' <<<"$status" || fail "--status said: $status"
echo "PASS"
