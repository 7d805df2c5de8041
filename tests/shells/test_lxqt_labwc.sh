#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# LXQt's Wayland session for real: labwc (headless, as nobody) with pcmanfm-qt drawing the desktop
# on its background layer, the program beside them on Wayland. The two-colour picture in each
# style, then a JPEG and a bitmap in turn at a user's pace, each with new contents: pcmanfm-qt's
# own drawing shows each change, it is still running, and no swaybg of ours stands in for it.
# LXQt's Wayland session came with Debian 13 (LXQt 2.1). $1: the program.
set -euo pipefail

here="$(dirname "$(readlink -f "$0")")"
# shellcheck source=lib.sh
source "$here/lib.sh"
shell_needs_debian 13 "labwc, and LXQt's Wayland session, are not packaged before Debian 13"
# shellcheck source=lib_velmora.sh
source "$here/lib_velmora.sh"
# shellcheck source=lib_sway.sh
source "$here/lib_sway.sh"
# shellcheck source=lib_wlroots.sh
source "$here/lib_wlroots.sh"
e2e_begin "$1"

needs labwc "labwc"
needs pcmanfm-qt "LXQt's desktop (pcmanfm-qt)"
needs grim "grim"
needs wtype "wtype"
needs setpriv "setpriv (util-linux)"
needs convert "ImageMagick"
needs dbus-daemon "a D-Bus daemon (dbus)"
needs_that "an unprivileged user nobody" id nobody
trap wlroots_cleanup EXIT

mkdir -p "$work/labwc"
wlroots_start labwc labwc -C "$work/labwc"
export XDG_CURRENT_DESKTOP=LXQt
# The bus is nobody's: only nobody may ask it.
desktop_owns_name() {
    as_user dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.pcmanfm.PCManFM | grep -q true
}
QT_QPA_PLATFORM=wayland "${as_user_command[@]}" pcmanfm-qt --desktop --profile=lxqt >"$work/desktop.log" 2>&1 &
desktop_pid=$!
wait_for 60 "pcmanfm-qt on the bus" desktop_owns_name

wlroots_check_styles pcmanfm-qt
shell_alive "$desktop_pid" || fail "pcmanfm-qt ended"
wlroots_check_alternation pcmanfm-qt
shell_alive "$desktop_pid" || fail "pcmanfm-qt ended"
[ -z "$(our_swaybgs)" ] || fail "a swaybg of ours drew instead of pcmanfm-qt"
echo PASS
