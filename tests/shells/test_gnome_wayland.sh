#!/bin/bash
# GNOME Shell on headless Wayland for real, with no X server at all: the program runs on Qt's
# Wayland platform, a private session and system bus, settings in dconf. Keys reach the program
# through Mutter's remote desktop input and the screen is read with the shell's own screenshot
# (gnome_wayland.py). For each style the program starts with that style in its settings file (the
# options window is driven with the mouse in the X11 tests; headless Wayland has no pointer to
# aim), selects the picture and presses "Start Auto Change"; it then quits, and the shell's drawing
# is read where the window was. Five applies in a row, and the shell still runs and draws. As on
# X11, small pictures reach GNOME already tiled at the screen's size. $1: the program.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"
# shellcheck source=gnome.sh
source "$(dirname "$(readlink -f "$0")")/gnome.sh"
here="$(dirname "$(readlink -f "$0")")"
needs_that "GObject introspection for Python (python3-gi)" /usr/bin/python3 -c 'from gi.repository import Gio'
needs_that "Qt's Wayland platform (qt6-wayland)" \
    sh -c 'ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so'
shell_begin "$1"
# Nothing of X: the program must find the Wayland display on its own.
velmora_stop_xvfb
unset DISPLAY QT_QPA_PLATFORM
export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland
gnome_start --headless --virtual-monitor 1280x800 --wayland-display=wayland-velmora --no-x11
export WAYLAND_DISPLAY=wayland-velmora
SHELL_SCREENSHOT="/usr/bin/python3 $here/gnome_wayland.py screenshot"
mkfifo "$work/keys"
: >"$work/keys-done"
/usr/bin/python3 "$here/gnome_wayland.py" serve "$work/keys" "$work/keys-done" >"$work/keys.log" 2>&1 &
shell_track $!
keys_pressed() { [ "$(wc -l <"$work/keys-done")" -ge "$1" ]; }
keys() {
    local before
    before="$(wc -l <"$work/keys-done")"
    echo "$*" >"$work/keys"
    wait_for 30 "the keys $*" keys_pressed $((before + 1))
}

shell_picture Halves
cp "$WINDIR/Halves.jpg" "$WINDIR/Halves2.jpg"

# The main window, centred by the shell, covers the middle of the background.
window_shown() { shell_screenshot && [ "$(shell_colour 640 400)" = other ] && [ "$(pixel 640 400)" != 303030 ]; }

# The shell writes the title of the focused window dark, of the others grey.
window_focused() {
    shell_screenshot || return 1
    local darkest
    darkest="$(convert "$work/shot.png" -crop 80x14+600+127 +repage -colorspace Gray -format '%[fx:minima.intensity]' info:)"
    awk -v d="$darkest" 'BEGIN { exit !(d < 0.3) }'
}

# Starts the program with the style INDEX in its settings and applies the picture COUNT times
# (Start and Stop in turn), then quits it. The interval is the longest, so that no tick of the
# auto change falls between a Start and its Stop (see shell_settings_without_ticks in lib.sh).
run_program() {
    local index="$1" count="$2" i
    printf '[Settings]\r\nRandom=0\r\nStartup=0\r\nDelay=1000\r\nDisplay=%s\r\n' "$index" >"$work/app/settings.ini"
    "$work/app/velmora" >"$app_log" 2>&1 &
    app_pid=$!
    wait_for 60 "the main window" window_shown
    wait_for 60 "the main window to get the focus" window_focused
    # The list has the keyboard focus but nothing current: the first Down only makes the first
    # entry current, the second selects the second picture (the same as the first). Three Tabs
    # reach "Start Auto Change".
    keys Down Down Tab Tab Tab
    for ((i = 1; i <= count; i++)); do
        local stamp
        stamp="$(registry_stamp)"
        keys space
        registry_rewritten() { [ "$(registry_stamp)" != "$stamp" ] && [ -n "$(registry_wallpaper_line)" ]; }
        if ! wait_for_quiet 30 registry_rewritten; then
            shell_screenshot && cp "$work/shot.png" "${VELMORA_SHOT_DIR:-/tmp}/velmora-wayland-apply-$$.png"
            fail "apply number $i did not reach the registry"
        fi
        sleep 0.5
        keys space # Stop Auto Change
        shell_alive "$gnome_pid" || fail "gnome-shell ended after apply number $i"
    done
    running || fail "the program ended"
    grep -q 'Error\|abort' "$app_log" && fail "the program reported an error"
    stop_pid "$app_pid"
    app_pid=
}

styles=(Center Tile Stretch)
for index in 0 1 2; do
    run_program "$index" 1
    shell_wait_style "${styles[$index]}" 30
done

run_program 2 5
shell_wait_style Stretch 30
shell_alive "$gnome_pid" || fail "gnome-shell ended"
echo PASS
