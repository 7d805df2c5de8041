#!/bin/bash
# "Start Auto Change" for real: the program under a private Xvfb in a sandbox whose Windows
# directory holds one 200 x 100 red JPEG. A click on the list entry and one on the Start button
# convert the JPEG to a 32-bit MyWallpaper.bmp, write the desktop values into the registry file
# and centre the picture on the root window (red in the middle, black around it).
# $1: the program. VELMORA_SCREENSHOT, when set, receives the screenshot after the start.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"
e2e_begin "$1"

screenshot() { timeout 20 xwd -root -silent | timeout 20 convert xwd:- "$work/shot.png"; }

# True when RRGGBB is the red of the picture, give or take what JPEG makes of it.
is_red() {
    local c="$1"
    [ -n "$c" ] && [ $((16#${c:0:2})) -ge 240 ] && [ $((16#${c:2:2})) -le 15 ] && [ $((16#${c:4:2})) -le 15 ]
}

# A little-endian unsigned number of BYTES (2 or 4) at OFFSET of FILE.
le_number() { od -An -t "u$3" -j "$2" -N "$3" "$1" | tr -d ' '; }

registry_file() { echo "$XDG_DATA_HOME/velmora/registry/HKEY_CURRENT_USER.reg"; }
# The file has CR LF line ends.
registry_has() { tr -d '\r' <"$(registry_file)" | grep -Fqx -- "$1"; }
wallpaper_written() { registry_has "\"Wallpaper\"=\"$WINDIR/MyWallpaper.bmp\""; }

e2e_sandbox 1024x768x24
export QT_QPA_PLATFORM=xcb
unset DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP
convert -size 200x100 xc:'#FF0000' -quality 95 "$WINDIR/Red.jpg"

e2e_start_app

# ListBox1 at (416, 24), rows of 13 pixels: the first entry is the only picture.
xdotool mousemove --window "$main_window" 460 31 click 1
# CHButton3 at (8, 392), 201 x 33.
xdotool mousemove --window "$main_window" 108 408 click 1
wait_for 20 "the desktop values in the registry" wallpaper_written
kill -0 "$app_pid" || fail "the program ended"

# An error box would be a second window with the program's title.
sleep 0.5
[ "$(xdotool search --onlyvisible --name '^Velmora$' | wc -l)" -eq 1 ] || fail "an error box opened"

registry_has '"WallpaperStyle"="0"' || fail "WallpaperStyle is not \"0\""
registry_has '"TileWallpaper"="0"' || fail "TileWallpaper is not \"0\""

bmp="$WINDIR/MyWallpaper.bmp"
[ -f "$bmp" ] || fail "no MyWallpaper.bmp"
[ "$(head -c 2 "$bmp")" = BM ] || fail "MyWallpaper.bmp is no BMP"
[ "$(le_number "$bmp" 18 4)" -eq 200 ] || fail "MyWallpaper.bmp is not 200 pixels wide"
[ "$(le_number "$bmp" 22 4)" -eq 100 ] || fail "MyWallpaper.bmp is not 100 pixels high"
[ "$(le_number "$bmp" 28 2)" -eq 32 ] || fail "MyWallpaper.bmp is not 32 bits per pixel"
[ "$(stat -c %s "$bmp")" -eq $((54 + 200 * 100 * 4)) ] || fail "MyWallpaper.bmp has the wrong size"

wait_for 10 "a screenshot" screenshot
if [ -n "${VELMORA_SCREENSHOT:-}" ]; then
    cp "$work/shot.png" "$VELMORA_SCREENSHOT"
fi

# The window covers the middle of the screen: take it away to see the desktop.
xdotool windowunmap --sync "$main_window"
wait_for 10 "a screenshot of the desktop" screenshot
# Centred: 200 x 100 at (412, 334) on the 1024 x 768 screen.
is_red "$(pixel 512 384)" || fail "the centre of the desktop is not red: $(pixel 512 384)"
is_red "$(pixel 412 334)" && is_red "$(pixel 611 433)" || fail "the picture is not centred"
[ "$(pixel 512 333)" = 000000 ] && [ "$(pixel 512 434)" = 000000 ] || fail "the picture is higher than 100"
[ "$(pixel 411 384)" = 000000 ] && [ "$(pixel 612 384)" = 000000 ] || fail "the picture is wider than 200"
[ "$(pixel 0 0)" = 000000 ] && [ "$(pixel 1023 767)" = 000000 ] || fail "the corners are not black"
kill -0 "$app_pid" || fail "the program ended"
echo "PASS"
