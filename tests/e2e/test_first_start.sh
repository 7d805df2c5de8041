#!/usr/bin/env bash
# A new user's first start: no WINDIR, so the program makes its own Windows directory, which
# receives links to the wallpapers the system ships (here a Plasma package with one red JPEG,
# under a private XDG_DATA_DIRS). The list shows it at once and a click previews it. A second
# start leaves the folder as the user left it.
# $1: the program. VELMORA_SCREENSHOT, when set, receives the screenshot after the click.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"
e2e_begin "${1:?usage: test_first_start.sh path/to/velmora}"

e2e_sandbox 1024x768x24
unset WINDIR DBUS_SESSION_BUS_ADDRESS
export QT_QPA_PLATFORM=xcb XDG_DATA_DIRS="$work/system"
package="$work/system/wallpapers/Flat/contents/images"
mkdir -p "$package"
convert -size 400x300 xc:'#FF0000' -quality 95 "$package/400x300.jpg"
windows="$XDG_DATA_HOME/velmora/windows"

# The window's own pixels; PanelImage_Outer at (8, 8), its 2-pixel edge, then the 5-pixel inset.
screenshot() { timeout 20 import -window "$main_window" "$work/shot.png"; }
red_preview() {
    local c
    screenshot && c="$(pixel $((15 + 100)) $((15 + 70)))" && [ $((16#${c:0:2})) -ge 200 ] && [ $((16#${c:2:2})) -le 60 ]
}

e2e_start_app "$work/app.log"
[ "$(readlink "$windows/Flat 400x300.jpg")" = "$package/400x300.jpg" ] ||
    fail "the Windows directory holds: $(ls -l "$windows" 2>&1)"
# ListBox1 at (416, 24): its first entry is the only picture in the Windows directory.
xdotool mousemove --window "$main_window" 460 30 click 1
wait_for 20 "the system's wallpaper in the preview" red_preview
if [ -n "${VELMORA_SCREENSHOT:-}" ]; then
    cp "$work/shot.png" "$VELMORA_SCREENSHOT"
fi
stop_pid "$app_pid"
app_pid=

# The user removes the link; the next start does not bring it back.
rm "$windows/Flat 400x300.jpg"
e2e_start_app "$work/app2.log"
[ -z "$(ls -A "$windows")" ] || fail "the existing folder was filled again: $(ls -A "$windows")"
echo "ok"
