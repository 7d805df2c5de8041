#!/bin/bash
# The Windows program end to end under Wine, on a private Xvfb with an XEmbed tray host
# (trayer), in a throw-away Wine prefix: the main window lists the Windows directory's picture,
# which is selected; "Put Auto Change In Tray" hands the icon to the shell (Wine docks it in the
# tray host); a single click does nothing, a double-click brings the window back; into the tray
# again, the right button opens the tray menu, "Change Wallpaper" converts the JPEG and hands it
# to the system, and "Exit" writes settings.ini beside the program and ends it. In between, a
# bitmap added through the file dialog reaches the registry and the list file with backslashes.
# Then, with the Windows directory refusing MyWallpaper.bmp, the JPEG goes to the user's
# VirtualStore copy, and the end of the session keeps the settings changed before it.
# $1: velmora.exe. VELMORA_SCREENSHOT, when set, receives a screenshot with the icon docked.
set -euo pipefail

here="$(dirname "$(readlink -f "$0")")"
# shellcheck source=../e2e/lib.sh
source "$here/../e2e/lib.sh"
# shellcheck source=lib_wine.sh
source "$here/lib_wine.sh"

program="$(readlink -f "$1")"
work="$(mktemp -d)"
app_pid=
app_log="$work/program.log"
trayer_pid=

cleanup() {
    stop_pid "$app_pid"
    stop_pid "$trayer_pid"
    wine_end
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# The icons Wine docked into the tray host (its windows there belong to Wine's explorer).
docked_icons() {
    xwininfo -tree -id "$trayer_window" 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) .*"explorer\.exe".*/\1/p'
}
docked() { [ -n "$(docked_icons)" ]; }
not_docked() { [ -z "$(docked_icons)" ]; }

wallpaper_is() { reg_value_is 'HKCU\Control Panel\Desktop' Wallpaper "$1"; }

into_tray() {
    # "Put Auto Change In Tray": CHButton5 at 208,392, 201 x 33 in the client area.
    xdotool mousemove --window "$main_window" 308 408 click 1
    wait_for 15 "the main window to go" is_not_viewable "$main_window"
    wait_for 15 "the icon to dock" docked
    icon_window="$(docked_icons | head -n 1)"
    geometry "$icon_window"
    icon_x=$((X + W / 2))
    icon_y=$((Y + H / 2))
}

# Opens the tray menu with the right button: sets menu_window and its geometry (X Y W H).
open_menu() {
    xdotool mousemove "$icon_x" "$icon_y"
    sleep 0.3
    xdotool click 3
    wait_for 10 "the tray menu" has_other_windows
    menu_window="$(other_windows | head -n 1)"
    geometry "$menu_window"
    [ "$X" -eq "$icon_x" ] && [ "$Y" -eq "$icon_y" ] || fail "menu at $X,$Y, cursor at $icon_x,$icon_y"
}

wine_begin
mkdir -p "$work/app"
cp "$program" "$work/app/velmora.exe"
convert -size 64x48 xc:navy "$windir/Navy.jpg"

start_trayer

wine_start_app
not_docked || fail "an icon before the program went into the tray"

# The list's first entry (the list box at 417,26 in the client area) is the picture found.
xdotool mousemove --window "$main_window" 450 33 click 1
sleep 1

# "Items Currently in the List" (Label7 at 416,8, 117 x 13 in the client area) starts with its
# capital I: its 1-pixel stem is the label's first dark column, where a clipped I leaves the t's.
import -window "$main_window" "$work/window.png"
first_dark="$(convert "$work/window.png" -crop 117x13+416+8 +repage -colorspace gray -depth 8 -compress none pgm:- \
    | tr -s ' \n' '\n\n' | awk 'NR == 2 { w = $1 } NR > 4 && $1 < 90 { x = (NR - 5) % w; if (min == "" || x < min) min = x }
        END { print min }')"
[ -n "$first_dark" ] && [ "$first_dark" -le 1 ] \
    || fail "the label's capital I is not drawn (its first dark column: ${first_dark:-none})"

into_tray
running || fail "the program ended"
[ -z "${VELMORA_SCREENSHOT:-}" ] || import -window root "$VELMORA_SCREENSHOT"

xdotool mousemove "$icon_x" "$icon_y"
sleep 0.3
xdotool click 1
sleep 1.5
is_not_viewable "$main_window" || fail "a single click brought the window back"
xdotool click --repeat 2 --delay 60 1
wait_for 10 "the window to come back" is_viewable "$main_window"
wait_for 10 "the icon to go" not_docked

# A picture chosen in the Open Picture dialog enters the list with the system's separators (Qt's
# dialog answers with '/'), and so it reaches the registry and the list file.
mkdir -p "$WINEPREFIX/drive_c/pics"
convert -size 32x24 xc:green "BMP3:$WINEPREFIX/drive_c/pics/two.bmp"
list_menu_item 3 # "Add Multiple Pictures"
choose_in_dialog 'C:/pics/two.bmp'
# The second entry, then "Start Auto Change" (CHButton3 at 8,392), which applies it at once (a
# bitmap goes to the registry as it is), and the same button, now "Stop Auto Change", again.
xdotool mousemove --window "$main_window" 450 46 click 1
sleep 0.5
xdotool mousemove --window "$main_window" 108 408 click 1
wait_for 10 "the bitmap in the registry" wallpaper_is 'C:\pics\two.bmp'
sleep 0.5
xdotool mousemove --window "$main_window" 108 408 click 1
list_menu_item 5 # "Save Current List"
choose_in_dialog 'C:/pics/two.lst'
wait_for 10 "the list file" test -s "$WINEPREFIX/drive_c/pics/two.lst"
list="$(od -An -c "$WINEPREFIX/drive_c/pics/two.lst")"
expected_list="$(printf '2\r\nC:\\windows\\Navy.jpg\r\nC:\\pics\\two.bmp\r\n' | od -An -c)"
[ "${list,,}" = "${expected_list,,}" ] || fail "the list file holds $list"
xdotool mousemove --window "$main_window" 450 33 click 1
sleep 0.5

into_tray
# "Change Wallpaper", the second item: the picture, centred.
open_menu
xdotool mousemove "$((X + W / 3))" "$((Y + 36))"
sleep 0.3
xdotool click 1
wait_for 30 "the converted wallpaper" test -s "$windir/MyWallpaper.bmp"
wait_for 10 "the wallpaper in the registry" wallpaper_is 'c:\windows\mywallpaper.bmp'
[ "$(reg_value 'HKCU\Control Panel\Desktop' WallpaperStyle)" = 0 ] || fail "WallpaperStyle is not 0"
[ "$(reg_value 'HKCU\Control Panel\Desktop' TileWallpaper)" = 0 ] || fail "TileWallpaper is not 0"
[ "$(head -c 2 "$windir/MyWallpaper.bmp")" = BM ] || fail "MyWallpaper.bmp is no bitmap"
is_not_viewable "$main_window" || fail "the menu brought the window back"

# "Exit", the last item: the settings as "Quit Program" writes them, and the program ends.
open_menu
xdotool mousemove "$((X + W / 3))" "$((Y + H - 15))"
sleep 0.3
xdotool click 1
wait_for 20 "the program to end" not_running
app_pid=

expected="$(printf '[Settings]\r\nRandom=0\r\nStartup=0\r\nDelay=1\r\nDisplay=0\r\n' | od -An -c)"
[ -f "$work/app/settings.ini" ] || fail "no settings.ini"
actual="$(od -An -c "$work/app/settings.ini")"
[ "$actual" = "$expected" ] || fail "settings.ini is $actual"

# ---- A Windows directory the user may not write; the end of the session ----
# Wine lets everyone write the Windows directory; a folder in MyWallpaper.bmp's place refuses the
# file as the Windows directory of Windows 8.1 to 11 refuses an ordinary user. The JPEG applied
# goes to the user's VirtualStore copy, which the registry names and the next start lists as the
# Windows directory's own MyWallpaper.bmp. Settings changed and then the session's end
# (WM_QUERYENDSESSION, WM_ENDSESSION) keep them as Quit keeps them, and the program ends.
rm -f "$windir/MyWallpaper.bmp"
mkdir "$windir/MyWallpaper.bmp"
localappdata="$(wine_localappdata)"
copy="$localappdata\\VirtualStore\\windows\\MyWallpaper.bmp"
wine_start_app
# The folder is no picture: Navy.jpg is the list's only entry. "Start Auto Change" applies it.
xdotool mousemove --window "$main_window" 450 33 click 1
sleep 1
xdotool mousemove --window "$main_window" 108 408 click 1
wait_for 30 "the wallpaper in the registry naming the VirtualStore copy" wallpaper_is "$copy"
sleep 0.5
xdotool mousemove --window "$main_window" 108 408 click 1
[ "$(head -c 2 "$(unix_path "$copy")")" = BM ] || fail "the VirtualStore copy is no bitmap"
[ -d "$windir/MyWallpaper.bmp" ] || fail "the folder in the Windows directory was touched"

# "Program Options" (8,352); "Random order" (32,88 in the options window, inside Wine's frame).
xdotool mousemove --window "$main_window" 208 368 click 1
wait_for 15 "the options window" xdotool search --onlyvisible --name '^Options'
options_window="$(xdotool search --onlyvisible --name '^Options' | head -n 1)"
geometry "$options_window"
frame_x=$(((W - 388) / 2))
frame_y=$((H - 166 - frame_x))
xdotool mousemove --window "$options_window" $((40 + frame_x)) $((96 + frame_y)) click 1
sleep 0.5
"$wine" wineboot --end-session >"$work/end-session.log" 2>&1 || fail "wineboot --end-session failed: $(cat "$work/end-session.log")"
wait_for 20 "the program to end with the session" not_running
app_pid=
expected="$(printf '[Settings]\r\nRandom=1\r\nStartup=0\r\nDelay=1\r\nDisplay=0\r\n' | od -An -c)"
actual="$(od -An -c "$work/app/settings.ini")"
[ "$actual" = "$expected" ] || fail "after the end of the session settings.ini is $actual"

# The next start lists the copy under the Windows directory's name: "Save Current List" shows it.
wine_start_app
list_menu_item 5 # "Save Current List"
choose_in_dialog 'C:/pics/three.lst'
wait_for 10 "the list file" test -s "$WINEPREFIX/drive_c/pics/three.lst"
list="$(od -An -c "$WINEPREFIX/drive_c/pics/three.lst")"
expected_list="$(printf '2\r\nC:\\windows\\MyWallpaper.bmp\r\nC:\\windows\\Navy.jpg\r\n' | od -An -c)"
[ "${list,,}" = "${expected_list,,}" ] || fail "the list file holds $list"
xdotool mousemove --window "$main_window" 208 448 click 1
wait_for 20 "the program to end" not_running
app_pid=
echo "PASS"
