#!/usr/bin/env bash
# The main window on a small screen with high scaling, as a laptop of 1280 x 800 at 150 % shows
# it: the designed place, scaled, would put its bottom with every button below the screen, so it
# moves just enough to show whole. At 100 % it fits and opens exactly where it was designed.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"
e2e_begin "${1:?usage: test_window_fits.sh path/to/velmora}"

e2e_sandbox 1280x800x24
export QT_QPA_PLATFORM=xcb
unset DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS

e2e_start_app "$work/app.log"
geometry "$main_window"
[ "$X,$Y,$W,$H" = "294,188,689,470" ] || fail "at 100 %: the window is at $X,$Y, $W x $H"
stop_pid "$app_pid"
app_pid=

export QT_SCALE_FACTOR=1.5
e2e_start_app "$work/app-scaled.log"
geometry "$main_window"
# 689 x 470 at 150 %, give or take the rounding of the scaled sizes.
[ "$W" -ge 1030 ] && [ "$W" -le 1036 ] && [ "$H" -ge 702 ] && [ "$H" -le 708 ] ||
    fail "at 150 %: the window is $W x $H, not scaled"
[ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + W)) -le 1280 ] && [ $((Y + H)) -le 800 ] ||
    fail "at 150 %: the window at $X,$Y, $W x $H is not all on the 1280 x 800 screen"
# Just enough: against the right and the bottom edge, not pushed further in.
[ $((X + W)) -ge 1276 ] && [ $((Y + H)) -ge 796 ] || fail "at 150 %: the window at $X,$Y, $W x $H moved too far"
running || fail "the program ended"
stop_pid "$app_pid"
app_pid=

# Under a window manager the frame comes after the window is shown; the framed window fits too.
if command -v openbox >/dev/null; then
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    wm_pid=$!
    trap 'stop_pid "$app_pid"; app_pid=; stop_pid "$wm_pid"; e2e_cleanup' EXIT
    wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
    wait_for 30 "openbox" wm_ready
    e2e_start_app "$work/app-framed.log"
    framed() { xprop -id "$main_window" _NET_FRAME_EXTENTS | grep -q '='; }
    wait_for 20 "the window's frame" framed
    # Left, right, top, bottom; the place settles shortly after the frame comes.
    read -r left right top bottom <<<"$(xprop -id "$main_window" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')"
    # The frame's extents are whole device pixels while the place is kept in logical ones (at 150 %
    # a logical pixel is one and a half), so the framed bottom may round one device pixel over.
    frame_fits() {
        geometry "$main_window"
        [ $((X - left)) -ge 0 ] && [ $((Y - top)) -ge 0 ] && [ $((X + W + right)) -le 1281 ] &&
            [ $((Y + H + bottom)) -le 801 ] && [ $((Y + H + bottom)) -ge 796 ]
    }
    wait_for 10 "the framed window to fit: $X,$Y $W x $H in $left,$right,$top,$bottom" frame_fits
    running || fail "the program ended under openbox"
fi
echo "PASS"
