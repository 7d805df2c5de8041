#!/bin/bash
# The preview for real: the program under a private Xvfb in a sandbox whose Windows directory
# holds one 800 x 600 picture of four coloured quarters. A click on the list entry shows it in
# the preview panel (checked on a screenshot of the root window, quarter by quarter, and along
# the cut at the panel's edges), and the name and size labels appear.
# $1: the program. VELMORA_SCREENSHOT, when set, receives the screenshot after the click.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"
e2e_begin "$1"

screenshot() { timeout 20 import -window root "$work/shot.png"; }

# Number of pixels of colour RRGGBB in the screenshot's area X Y W H.
count_colour() {
    convert "$work/shot.png" -crop "$3x$4+$1+$2" +repage -depth 8 txt:- | grep -ci "#$5" || true
}

# Where the window's client area starts on the screen: sets WX WY.
window_origin() {
    local info
    info="$(xdotool getwindowgeometry "$1")"
    WX="$(sed -n 's/^ *Position: \([0-9]*\),\([0-9]*\).*/\1/p' <<<"$info")"
    WY="$(sed -n 's/^ *Position: \([0-9]*\),\([0-9]*\).*/\2/p' <<<"$info")"
    [ -n "$WX" ] && [ -n "$WY" ] || fail "no position for window $1"
}

# The picture shown: every quarter at its centre, in the inner panel's coordinates.
quarters_shown() {
    screenshot || return 1
    [ "$(pixel $((PX + 100)) $((PY + 70)))" = FF0000 ] &&
        [ "$(pixel $((PX + 300)) $((PY + 70)))" = 00FF00 ] &&
        [ "$(pixel $((PX + 100)) $((PY + 220)))" = 0000FF ] &&
        [ "$(pixel $((PX + 300)) $((PY + 220)))" = FFFF00 ]
}

e2e_sandbox 1024x768x24
export QT_QPA_PLATFORM=xcb
unset DBUS_SESSION_BUS_ADDRESS
# Four flat quarters (red, green / blue, yellow) in a 3-pixel black frame, so that the placement
# shows at the panel's edges: the frame's left columns are visible, its top rows are cut.
convert -size 400x300 xc:'#FF0000' -size 400x300 xc:'#00FF00' +append \
    \( -size 400x300 xc:'#0000FF' -size 400x300 xc:'#FFFF00' +append \) -append \
    -shave 3x3 -bordercolor black -border 3 \
    -type TrueColor "BMP3:$work/windows/Quarters.bmp"
[ "$(identify -format '%wx%h' "$work/windows/Quarters.bmp")" = 800x600 ] || fail "the picture is not 800 x 600"

e2e_start_app
window_origin "$main_window"
# The inner panel: PanelImage_Outer at (8, 8), its 2-pixel sunken edge, then the 5-pixel inset.
PX=$((WX + 8 + 2 + 5))
PY=$((WY + 8 + 2 + 5))
# PanelInformasi at (416, 392) with its 2-pixel edge; Label5 at (16, 28), Label3 at (16, 46).
LX=$((WX + 416 + 2 + 16))
LY=$((WY + 392 + 2 + 28))

wait_for 10 "the first screenshot" screenshot
[ "$(pixel $((PX + 100)) $((PY + 70)))" = B9D5FF ] || fail "the preview is not empty before the click"
[ "$(count_colour "$LX" "$LY" 200 31 FF0000)" -eq 0 ] || fail "the name label shows before the click"

# ListBox1 at (416, 24): its first entry is the only picture in the Windows directory.
xdotool mousemove --window "$main_window" 460 30 click 1
wait_for 20 "the preview" quarters_shown

if [ -n "${VELMORA_SCREENSHOT:-}" ]; then
    cp "$work/shot.png" "$VELMORA_SCREENSHOT"
fi

# 397 x 297 at (0, -2): the frame's left column is at the panel's edge, its top row is above it;
# the scaled picture's quarters meet at (198.5, 146.5).
[ "$(pixel "$PX" $((PY + 70)))" = 000000 ] || fail "the left edge of the picture is not at the panel's edge"
[ "$(pixel $((PX + 100)) "$PY")" = FF0000 ] || fail "the top rows are not cut"
[ "$(pixel $((PX + 196)) $((PY + 70)))" = FF0000 ] && [ "$(pixel $((PX + 201)) $((PY + 70)))" = 00FF00 ] ||
    fail "the quarters do not meet at the centre across"
[ "$(pixel $((PX + 100)) $((PY + 144)))" = FF0000 ] && [ "$(pixel $((PX + 100)) $((PY + 149)))" = 0000FF ] ||
    fail "the quarters do not meet at the centre down"
[ "$(pixel $((PX + 386)) $((PY + 282)))" = FFFF00 ] || fail "the bottom right of the panel is not the picture"

# The labels: the name in red, the size in navy.
[ "$(count_colour "$LX" "$LY" 200 13 FF0000)" -gt 20 ] || fail "no name label"
[ "$(count_colour "$LX" $((LY + 18)) 200 13 000080)" -gt 20 ] || fail "no size label"
kill -0 "$app_pid" || fail "the program ended"
echo "PASS"
