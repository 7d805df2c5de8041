#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# labwc for real (headless, as nobody), a wlroots compositor with no background command of its
# own: the program runs a swaybg of its own. The two-colour picture in each style, then a JPEG and
# a bitmap in turn at a user's pace, each with new contents: labwc's screen shows each change, and
# one swaybg of ours is left running. labwc came with Debian 13. $1: the program.
set -euo pipefail

here="$(dirname "$(readlink -f "$0")")"
# shellcheck source=lib.sh
source "$here/lib.sh"
shell_needs_debian 13 "labwc is not packaged before Debian 13"
# shellcheck source=lib_velmora.sh
source "$here/lib_velmora.sh"
# shellcheck source=lib_sway.sh
source "$here/lib_sway.sh"
# shellcheck source=lib_wlroots.sh
source "$here/lib_wlroots.sh"
e2e_begin "$1"

needs labwc "labwc"
needs swaybg "swaybg"
needs grim "grim"
needs wtype "wtype"
needs setpriv "setpriv (util-linux)"
needs convert "ImageMagick"
needs dbus-daemon "a D-Bus daemon (dbus)"
needs_that "an unprivileged user nobody" id nobody
trap wlroots_cleanup EXIT

mkdir -p "$work/labwc"
wlroots_start labwc labwc -C "$work/labwc"
wlroots_check_styles labwc
wlroots_check_alternation labwc
[ "$(our_swaybgs | wc -w)" -eq 1 ] || fail "not one swaybg of ours but: $(our_swaybgs | tr '\n' ' ')"
shell_alive "$compositor_pid" || fail "labwc ended"
echo PASS
