#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# LXQt for real: pcmanfm-qt's desktop on a private Xvfb and session bus, the program beside it.
# Five applies in a row (the picture's colours swapped each time, so each must be loaded
# afresh), then each style chosen in the options window and applied with "Start Auto Change",
# read from pcmanfm-qt's own desktop window. Then pcmanfm-qt ends the way a crashed desktop does
# and starts again, as the session restarts it: it must show the picture in the last style from
# its settings file alone.
# $1: the program.
set -euo pipefail

here="$(dirname "$(readlink -f "$0")")"
# shellcheck source=../e2e/lib.sh
source "$here/../e2e/lib.sh"
# shellcheck source=lib_velmora.sh
source "$here/lib_velmora.sh"
e2e_begin "$1"

needs pcmanfm-qt "LXQt's desktop (pcmanfm-qt)"
needs dbus-daemon "a D-Bus daemon (dbus)"
needs xdotool "xdotool"
needs convert "ImageMagick"
needs xwd "xwd (x11-apps)"

bus_pid=
desktop_pid=
cleanup() {
    stop_pid "$app_pid"
    app_pid=
    stop_pid "$desktop_pid"
    stop_pid "$bus_pid"
    e2e_cleanup
}
trap cleanup EXIT

e2e_sandbox 1280x800x24
unset VELMORA_DESKTOP
mkdir -p "$work/cache" "$work/runtime"
chmod 700 "$work/runtime"
export XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb XDG_CURRENT_DESKTOP=LXQt
bus_pid="$(dbus-daemon --session --fork --print-pid=1 --address="unix:path=$work/bus")"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
settings="$XDG_CONFIG_HOME/pcmanfm-qt/lxqt/settings.conf"

desktop_owns_name() {
    dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.pcmanfm.PCManFM | grep -q true
}
desktop_window_shown() { xdotool search --onlyvisible --classname pcmanfm-qt; }
start_desktop() {
    pcmanfm-qt --desktop --profile=lxqt >>"$work/desktop.log" 2>&1 &
    desktop_pid=$!
    wait_for 60 "pcmanfm-qt on the bus" desktop_owns_name
    wait_for 60 "pcmanfm-qt's desktop window" desktop_window_shown
}
desktop_alive() { kill -0 "$desktop_pid" 2>/dev/null; }

# The restore entry an earlier version wrote at the first change: the desktop keeps its own
# wallpaper, so the next change takes it away.
# The restore program beside the program, as installed, where an entry could name it.
cp "${program%/*}/velmora-restore-wallpaper" "$work/app/"
restore_entry="$XDG_CONFIG_HOME/autostart/velmora-restore-wallpaper.desktop"
mkdir -p "${restore_entry%/*}"
printf '[Desktop Entry]\nType=Application\nExec=%s\n' "$work/app/velmora-restore-wallpaper" >"$restore_entry"
start_desktop
make_two_colour_picture
e2e_start_app "$work/app.log"

screenshot() { timeout 20 xwd -root -silent | timeout 20 convert xwd:- "$work/shot.png"; }
desktop_shows() { screenshot && pixels_match "$@"; }
expect_desktop() {
    local what="$1"
    shift
    xdotool windowunmap --sync "$main_window"
    if ! wait_for_quiet 60 desktop_shows "$@"; then
        screenshot || true
        cp "$work/shot.png" "${VELMORA_SCREENSHOT_DIR:-/tmp}/lxqt-$what.png" 2>/dev/null || true
        fail "pcmanfm-qt does not show $what:$(describe_pixels "$@")"
    fi
    xdotool windowmap --sync "$main_window"
}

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
    desktop_alive || fail "pcmanfm-qt ended after apply $i"
done

make_two_colour_picture
for style in center tile stretch; do
    x_choose_style "$style"
    x_apply_first_picture
    wait_for 20 "the $style values in the registry" registry_has_style "$style"
    # shellcheck disable=SC2046 # one argument per point
    expect_desktop "$style" $(style_points "$style")
    desktop_alive || fail "pcmanfm-qt ended"
done
[ "$(x_error_boxes)" -eq 0 ] || fail "an error box opened"
[ ! -e "$restore_entry" ] || fail "a restore entry on a desktop that keeps its own wallpaper"

# The settings file names the picture and the mode pcmanfm-qt reads at its next start.
grep -qx "WallpaperMode=stretch" "$settings" || fail "settings.conf has no WallpaperMode=stretch: $(grep Wallpaper "$settings")"
wallpaper="$(sed -n 's/^Wallpaper=//p' "$settings")"
[ "$(readlink -f "$wallpaper")" = "$(readlink -f "$WINDIR/MyWallpaper.bmp")" ] ||
    fail "settings.conf names $wallpaper, not MyWallpaper.bmp"

# A desktop that ends unexpectedly and is started again, as the session does.
kill -9 "$desktop_pid"
wait "$desktop_pid" 2>/dev/null || true
desktop_pid=
desktop_gone() { ! desktop_owns_name; }
wait_for 20 "pcmanfm-qt to leave the bus" desktop_gone
start_desktop
# shellcheck disable=SC2046
expect_desktop "stretch after the restart" $(style_points stretch)

running || fail "the program ended"
echo "PASS"
