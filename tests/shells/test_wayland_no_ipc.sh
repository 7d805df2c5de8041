#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# A wlroots compositor that takes no background command over IPC (sway with its socket hidden
# from the program stands in for one). With swaybg installed the program runs swaybg itself: the
# picture shows, and the next apply replaces that swaybg instead of adding one. A swaybg that
# cannot load the picture (it runs on, showing none) is refused: the box says the desktop did not
# accept it, and the swaybg that shows the background stays. Without swaybg the desktop is one we
# cannot speak to, also with an X server beside it (Xwayland's root lies under the compositor's
# background): "Start Auto Change" opens the standard error box with our text, read through the
# accessibility tree, and the registry values are written all the same.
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
needs dbus-daemon "a D-Bus daemon (dbus)"
needs_that "the accessibility bus (at-spi2-core)" test -x /usr/libexec/at-spi-bus-launcher
needs_that "python3-pyatspi" /usr/bin/python3 -c 'import pyatspi'
needs_that "an unprivileged user nobody" id nobody

sway_pid=
bus_pid=
cleanup() {
    stop_pid "$app_pid"
    app_pid=
    local pid
    cat "$work/runtime/velmora-"*/swaybg.pid 2>/dev/null | while read -r pid; do
        if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = swaybg ]; then stop_pid "$pid"; fi
    done
    stop_pid "$sway_pid"
    stop_pid "$bus_pid"
    e2e_cleanup
}
trap cleanup EXIT

sway_start "$program"
swaymsg_() { as_user swaymsg -s "$sway_ipc" "$@" >/dev/null; }
windows_named() { as_user swaymsg -s "$sway_ipc" -t get_tree | grep -c "\"name\": \"$1\"" || true; }
has_window() { [ "$(windows_named "$1")" -ge 1 ]; }

# The session bus and the accessibility bus, so that the error box's text can be read.
bus_pid="$("${as_user_command[@]}" dbus-daemon --session --fork --print-pid=1 --address="unix:path=$work/runtime/bus")"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/runtime/bus"
as_user /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &

keys_slow() {
    local key
    for key in "$@"; do as_user wtype -s 250 -k "$key"; done
}
# Starts the program with PATH ($1) and the variables in app_env, and applies the list's first
# picture centred: the list has the focus at the start (Down, Space select the entry), then "Start
# Auto Change".
app_env=()
start_and_apply() {
    "${as_user_command[@]}" env PATH="$1" "${app_env[@]}" QT_QPA_PLATFORM=wayland QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
        "$work/app/velmora" >"$app_log" 2>&1 &
    app_pid=$!
    wait_for 60 "the main window" has_window Velmora
    as_user wtype -s 400 -k Shift_L
    keys_slow Down space Tab Tab Tab space
}
screenshot() { as_user grim "$work/shot.png"; }
desktop_shows() { screenshot && pixels_match "$@"; }
our_swaybgs() { pgrep -u nobody -x swaybg | while read -r pid; do
    grep -qz -- "-m" "/proc/$pid/cmdline" && ! grep -qz -- "-o" "/proc/$pid/cmdline" && echo "$pid"
done; }

# ---- swaybg of our own ----
app_log="$work/app-swaybg.log"
start_and_apply "$PATH"
wait_for 20 "the centre values in the registry" registry_has_style center
swaymsg_ '[app_id="velmora"] move scratchpad'
# shellcheck disable=SC2046
wait_for_quiet 60 desktop_shows $(style_points center) ||
    fail "our swaybg does not show the picture centred:$(describe_pixels $(style_points center))"
first="$(our_swaybgs)"
[ "$(wc -w <<<"$first")" -eq 1 ] || fail "not one swaybg of ours but: $first"
# "Stop", then "Start" again: the second apply replaces the first swaybg.
swaymsg_ '[app_id="velmora"] scratchpad show'
swaymsg_ '[app_id="velmora"] focus'
sleep 0.5
keys_slow space space
second_only() { [ "$(our_swaybgs)" != "$first" ] && [ "$(our_swaybgs | wc -w)" -eq 1 ]; }
wait_for 30 "the first swaybg to give way to a new one" second_only
[ "$(windows_named Velmora)" -eq 1 ] || fail "an error box opened with swaybg at hand"
stop_pid "$app_pid"
app_pid=

two_windows() { [ "$(windows_named Velmora)" -eq 2 ]; }
# From standard input: the checkout may lie where the ordinary user cannot read (/root).
texts() { as_user /usr/bin/python3 - Velmora <"$here/accessible_texts.py" 2>&1; }
# expect_error_box TEXT: the apply opens one error box that says TEXT.
expect_error_box() {
    expected="$1"
    wait_for 30 "the error box" two_windows
    shows_text() { texts | grep -Fqx -- "$expected"; }
    wait_for_quiet 30 shows_text || fail "the error box does not say \"$expected\": $(texts | tr '\n' '|')"
    # One box for one apply.
    sleep 1
    [ "$(windows_named Velmora)" -eq 2 ] || fail "more than one error box"
    running || fail "the program ended"
}

# ---- a swaybg that cannot load the picture ----
# swaybg inherits the program's environment; without its picture loaders it loads nothing and runs on.
showing="$(our_swaybgs)"
app_log="$work/app-unloadable.log"
app_env=(GDK_PIXBUF_MODULE_FILE=/nonexistent)
start_and_apply "$PATH"
expect_error_box "The wallpaper cannot be shown: the desktop did not accept it."
[ "$(our_swaybgs)" = "$showing" ] || fail "the swaybg that showed the background did not stay alone: $(our_swaybgs)"
swaymsg_ '[app_id="velmora"] move scratchpad'
# shellcheck disable=SC2046
wait_for_quiet 30 desktop_shows $(style_points center) ||
    fail "the background went:$(describe_pixels $(style_points center))"
stop_pid "$app_pid"
app_pid=
app_env=()

# ---- nothing that could draw the background, an X server beside it ----
rm -f "$(registry_file)"
velmora_start_xvfb 640x480x24
app_log="$work/app-none.log"
app_env=(DISPLAY="$DISPLAY")
start_and_apply /nonexistent
expect_error_box "The wallpaper cannot be shown: this desktop is not supported."
registry_has_style center || fail "the registry values were not written"
[ -z "$(xprop -root _XROOTPMAP_ID 2>/dev/null | grep -o '0x[0-9a-f]*')" ] || fail "the X root window was painted"
echo "PASS"
