#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# KDE Plasma for real: plasmashell on a private Xvfb and session bus, the program beside it. Each
# style is chosen in the options window and applied with "Start Auto Change"; plasmashell's own
# desktop must then show the two-colour picture centred, tiled (Plasma lines the tiles up with
# the centred picture, not with the corner) and stretched. Then five applies
# in a row, the picture's colours swapped each time, with the shell alive and following each one.
# Then a JPEG and a bitmap in turn, a few seconds apart, each with new contents: every change shows
# its own picture. Last the tray as Plasma keeps it: "Put Auto Change In Tray" registers a StatusNotifierItem with
# the watcher, activating it brings the window back, twice, and the host's context-menu request
# opens the tray menu, whose "Restore Form" brings it back too.
# $1: the program.
set -euo pipefail

here="$(dirname "$(readlink -f "$0")")"
# shellcheck source=../e2e/lib.sh
source "$here/../e2e/lib.sh"
# shellcheck source=lib_velmora.sh
source "$here/lib_velmora.sh"
e2e_begin "$1"

needs plasmashell "KDE Plasma's shell (plasma-workspace, plasma-desktop)"
needs dbus-daemon "a D-Bus daemon (dbus)"
needs xdotool "xdotool"
needs convert "ImageMagick"
needs xwd "xwd (x11-apps)"

bus_pid=
plasma_pid=
cleanup() {
    stop_pid "$app_pid"
    app_pid=
    stop_pid "$plasma_pid"
    stop_pid "$bus_pid"
    e2e_cleanup
}
trap cleanup EXIT

e2e_sandbox 1280x800x24
unset VELMORA_DESKTOP
mkdir -p "$work/cache" "$work/runtime"
chmod 700 "$work/runtime"
# Exported before the bus starts: the services it starts on demand (kglobalaccel) inherit its
# environment and stop the shell without a display.
export XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
export XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=5
bus_pid="$(dbus-daemon --session --fork --print-pid=1 --address="unix:path=$work/bus")"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"

plasma_script() {
    dbus-send --session --print-reply=literal --dest=org.kde.plasmashell /PlasmaShell \
        org.kde.PlasmaShell.evaluateScript "string:$1"
}
plasma_has_desktop() { plasma_script 'print(desktops().length)' | grep -Eq '^ *[1-9]'; }
plasma_alive() { kill -0 "$plasma_pid" 2>/dev/null; }

plasmashell >"$work/plasma.log" 2>&1 &
plasma_pid=$!
wait_for 120 "plasmashell's desktop" plasma_has_desktop

# The restore entry an earlier version wrote at the first change: the desktop keeps its own
# wallpaper, so the next change takes it away.
# The restore program beside the program, as installed, where an entry could name it.
cp "${program%/*}/velmora-restore-wallpaper" "$work/app/"
restore_entry="$XDG_CONFIG_HOME/autostart/velmora-restore-wallpaper.desktop"
mkdir -p "${restore_entry%/*}"
printf '[Desktop Entry]\nType=Application\nExec=%s\n' "$work/app/velmora-restore-wallpaper" >"$restore_entry"
make_two_colour_picture
e2e_start_app "$work/app.log"

screenshot() { timeout 20 xwd -root -silent | timeout 20 convert xwd:- "$work/shot.png"; }
# With the program's window out of the way: the desktop shows the points of STYLE.
desktop_shows() {
    screenshot && pixels_match "$@"
}
expect_desktop() {
    local what="$1"
    shift
    xdotool windowunmap --sync "$main_window"
    if ! wait_for_quiet 60 desktop_shows "$@"; then
        screenshot || true
        cp "$work/shot.png" "${VELMORA_SCREENSHOT_DIR:-/tmp}/plasma-$what.png" 2>/dev/null || true
        fail "plasmashell does not show $what:$(describe_pixels "$@")"
    fi
    xdotool windowmap --sync "$main_window"
}

for style in center tile stretch; do
    x_choose_style "$style"
    x_apply_first_picture
    wait_for 20 "the $style values in the registry" registry_has_style "$style"
    # shellcheck disable=SC2046 # one argument per point
    expect_desktop "$style" $(style_points "$style" centred-tiles)
    plasma_alive || fail "plasmashell ended"
done

# Five applies in a row, centred; every second one with the colours swapped, so that each shows
# whether Plasma loaded MyWallpaper.bmp afresh.
x_choose_style center
for i in 1 2 3 4 5; do
    if [ $((i % 2)) -eq 1 ]; then
        convert -size 100x100 xc:'#0000FF' -size 100x100 xc:'#FF0000' +append -quality 95 "$WINDIR/TwoColour.jpg"
        points="560:400:blue 720:400:red"
    else
        make_two_colour_picture
        points="560:400:red 720:400:blue"
    fi
    x_apply_first_picture
    # shellcheck disable=SC2086
    expect_desktop "apply $i" $points
    plasma_alive || fail "plasmashell ended after apply $i"
done

[ "$(x_error_boxes)" -eq 0 ] || fail "an error box opened"
[ ! -e "$restore_entry" ] || fail "a restore entry on a desktop that keeps its own wallpaper"

# A JPEG and a bitmap in turn at a user's pace, each rewritten before its turn (the shared
# real-shell check; it starts the program again with the two pictures in its list).
# shellcheck source=lib.sh
source "$here/lib.sh"
SCREEN_W=1280 SCREEN_H=800
shell_check_alternation plasmashell
plasma_alive || fail "plasmashell ended in the alternation"

# ---- The tray ----
# The watcher lists items as SERVICE/PATH; ours is the one whose connection is our process.
registered_items() {
    dbus-send --session --print-reply=literal --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher string:RegisteredStatusNotifierItems |
        grep -o '[^ ]*/StatusNotifierItem' || true
}
process_of() {
    dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID "string:$1" 2>/dev/null | grep -o '[0-9]*$' || true
}
our_item() {
    local entry
    for entry in $(registered_items); do
        if [ "$(process_of "${entry%%/*}")" = "$app_pid" ]; then
            echo "${entry%%/*}"
            return 0
        fi
    done
    return 1
}
# "Put Auto Change In Tray" at (208, 392), 201 x 33.
xdotool mousemove --window "$main_window" 308 408 sleep 0.3 click 1
wait_for 30 "our item with the StatusNotifierItem watcher" our_item
item="$(our_item)"
wait_for 20 "the main window to go to the tray" is_not_viewable "$main_window"

# The host's context-menu request opens the tray menu where the pointer is, with the three
# commands; its first, "Restore Form", brings the window back.
xdotool mousemove 640 500
dbus-send --session --print-reply --dest="$item" /StatusNotifierItem org.kde.StatusNotifierItem.ContextMenu int32:640 int32:500 >/dev/null
# The menu is a window of ours placed at the pointer (a popup carries no state xdotool's search
# reads as visible, so the window tree is read instead).
menu_geometry() { xwininfo -root -tree | grep '"Velmora": ("velmora"' | grep -o '[0-9]*x[0-9]*+640+500 ' | head -n 1; }
menu_open() { [ -n "$(menu_geometry)" ]; }
wait_for 20 "the tray menu at the pointer" menu_open
size="$(menu_geometry)"
H="${size#*x}"
H="${H%%+*}"
# Three commands and a separator: "Restore Form", "Change Wallpaper", a line, "Exit".
[ "$H" -ge 60 ] && [ "$H" -le 90 ] || fail "the tray menu is ${size%%+*}, not three commands high"
X=640
Y=500
xdotool mousemove $((X + 20)) $((Y + 11)) sleep 0.3 click 1
wait_for 20 "the main window back from the tray menu's Restore Form" is_viewable "$main_window"

# Activating the icon brings it back as well.
xdotool mousemove --window "$main_window" 308 408 sleep 0.3 click 1
wait_for 20 "the main window to go to the tray" is_not_viewable "$main_window"
wait_for 30 "our item with the StatusNotifierItem watcher" our_item
item="$(our_item)"
dbus-send --session --print-reply --dest="$item" /StatusNotifierItem org.kde.StatusNotifierItem.Activate int32:640 int32:780 >/dev/null
wait_for 20 "the main window back after the activation" is_viewable "$main_window"
xdotool mousemove --window "$main_window" 308 408 sleep 0.3 click 1
wait_for 20 "the main window to go to the tray again" is_not_viewable "$main_window"
# A new icon, on a new connection.
wait_for 30 "our item with the watcher again" our_item
item="$(our_item)"
dbus-send --session --print-reply --dest="$item" /StatusNotifierItem org.kde.StatusNotifierItem.Activate int32:640 int32:780 >/dev/null
wait_for 20 "the main window back after the second activation" is_viewable "$main_window"


running || fail "the program ended"
echo "PASS"
