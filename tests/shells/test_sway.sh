#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# sway for real: headless sway (wlroots) as an unprivileged user, the program beside it on
# Wayland as the same user, driven from the keyboard (wtype: the headless seat has no pointer).
# Each style is chosen in the options window and applied with "Start Auto Change"; sway's own
# background, read with grim, must show the two-colour picture centred, tiled and stretched. Then
# five applies in a row, the colours swapped each time, with sway still running.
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
needs swaybg "swaybg"
needs grim "grim"
needs wtype "wtype"
needs setpriv "setpriv (util-linux)"
needs convert "ImageMagick"
needs_that "an unprivileged user nobody" id nobody

sway_pid=
cleanup() {
    stop_pid "$app_pid"
    app_pid=
    stop_pid "$sway_pid"
    e2e_cleanup
}
trap cleanup EXIT

sway_start "$program"
export SWAYSOCK="$sway_ipc"
sway_alive() { kill -0 "$sway_pid" 2>/dev/null; }
swaymsg_() { as_user swaymsg "$@" >/dev/null; }

app_log="$work/app.log"
QT_QPA_PLATFORM=wayland "${as_user_command[@]}" "$work/app/velmora" >"$app_log" 2>&1 &
app_pid=$!
has_window() { as_user swaymsg -t get_tree | grep -q "\"name\": \"$1\""; }
wait_for 60 "the main window" has_window Velmora

# Keys into the focused window; Qt drops keys that come before it has the keyboard map, so the
# first one is a Shift alone.
keys() { as_user wtype -s 400 -k Shift_L -s 200 "$@"; }
keys_slow() {
    local key
    for key in "$@"; do as_user wtype -s 250 -k "$key"; done
}

# The list has the focus at the start: select its first entry.
keys -k Down
keys_slow space

# On the main window, the focus is on "Program Options" after each round: Tab goes to "Start
# Auto Change". Choosing a style: "Program Options", in the options window to the style box,
# Home and Downs, two Tabs to "Close".
choose_style() {
    local index i
    index="$(style_index "$1")"
    keys_slow space
    wait_for 20 "the options window" has_window 'Options '
    sleep 0.5
    # The first time the focus starts on "Pick pictures randomly", later on "Close", where the
    # window was left.
    if [ -z "${options_seen:-}" ]; then
        keys_slow Tab Tab Home
        options_seen=1
    else
        as_user wtype -s 250 -M shift -k Tab -s 250 -k Tab -m shift
        keys_slow Home
    fi
    for ((i = 0; i < index; i++)); do keys_slow Down; done
    keys_slow Tab Tab space
    wait_for 20 "the options window to close" not_has_window 'Options '
    sleep 0.5
}
not_has_window() { ! has_window "$1"; }
# "Start Auto Change" (the apply) and "Stop Auto Change", then back to "Program Options".
apply() {
    keys_slow Tab space
    sleep 0.5
    keys_slow space
    as_user wtype -s 250 -M shift -k Tab -m shift
}

screenshot() { as_user grim "$work/shot.png"; }
desktop_shows() { screenshot && pixels_match "$@"; }
expect_desktop() {
    local what="$1"
    shift
    swaymsg_ '[app_id="velmora"] move scratchpad'
    if ! wait_for_quiet 60 desktop_shows "$@"; then
        screenshot || true
        cp "$work/shot.png" "${VELMORA_SCREENSHOT_DIR:-/tmp}/sway-$what.png" 2>/dev/null || true
        fail "sway does not show $what:$(describe_pixels "$@")"
    fi
    swaymsg_ '[app_id="velmora"] scratchpad show'
    swaymsg_ '[app_id="velmora"] focus'
    sleep 0.5
}

# From the list, Tab Tab to "Program Options".
keys_slow Tab Tab
for style in center tile stretch; do
    choose_style "$style"
    apply
    if ! wait_for_quiet 20 registry_has_style "$style"; then
        screenshot && cp "$work/shot.png" "${VELMORA_SCREENSHOT_DIR:-/tmp}/sway-no-$style.png" 2>/dev/null
        fail "no $style values in the registry"
    fi
    # shellcheck disable=SC2046 # one argument per point
    expect_desktop "$style" $(style_points "$style")
    sway_alive || fail "sway ended"
done

choose_style center
for i in 1 2 3 4 5; do
    if [ $((i % 2)) -eq 1 ]; then
        as_user convert -size 100x100 xc:'#0000FF' -size 100x100 xc:'#FF0000' +append -quality 95 "$WINDIR/TwoColour.jpg"
        points="560:400:blue 720:400:red"
    else
        as_user convert -size 100x100 xc:'#FF0000' -size 100x100 xc:'#0000FF' +append -quality 95 "$WINDIR/TwoColour.jpg"
        points="560:400:red 720:400:blue"
    fi
    apply
    # shellcheck disable=SC2086
    expect_desktop "apply $i" $points
    sway_alive || fail "sway ended after apply $i"
done

[ "$(as_user swaymsg -t get_tree | grep -c '"name": "Velmora"')" -eq 1 ] || fail "an error box opened"
running || fail "the program ended"
echo "PASS"
