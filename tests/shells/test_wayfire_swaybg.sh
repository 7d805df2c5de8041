#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# wayfire for real (headless, as nobody), a wlroots compositor with no background command of its
# own: the program runs a swaybg of its own. The two-colour picture in each style, then a JPEG and
# a bitmap in turn at a user's pace, each with new contents: wayfire's screen shows each change, and
# one swaybg of ours is left running. wayfire came with Debian 13; it renders with the GPU only,
# so it needs a DRM render node, which a machine without a GPU lacks (the test then skips, saying
# so). $1: the program.
set -euo pipefail

here="$(dirname "$(readlink -f "$0")")"
# shellcheck source=lib.sh
source "$here/lib.sh"
shell_needs_debian 13 "wayfire is not packaged before Debian 13"
# shellcheck source=lib_velmora.sh
source "$here/lib_velmora.sh"
# shellcheck source=lib_sway.sh
source "$here/lib_sway.sh"
# shellcheck source=lib_wlroots.sh
source "$here/lib_wlroots.sh"
e2e_begin "$1"

needs wayfire "wayfire"
needs swaybg "swaybg"
needs grim "grim"
needs wtype "wtype"
needs setpriv "setpriv (util-linux)"
needs convert "ImageMagick"
needs dbus-daemon "a D-Bus daemon (dbus)"
needs_that "an unprivileged user nobody" id nobody
# Not a missing package: no install gives a machine without a GPU a render node.
if ! compgen -G "/dev/dri/renderD*" >/dev/null; then
    echo "SKIPPED: wayfire renders with the GPU only, and this machine has no DRM render node" >&2
    exit 77
fi
trap wlroots_cleanup EXIT

printf "[core]\nplugins =\n" >"$work/wayfire.ini"
wlroots_start wayfire wayfire -c "$work/wayfire.ini"
wlroots_check_styles wayfire
wlroots_check_alternation wayfire
[ "$(our_swaybgs | wc -w)" -eq 1 ] || fail "not one swaybg of ours but: $(our_swaybgs | tr '\n' ' ')"
shell_alive "$compositor_pid" || fail "wayfire ended"
echo PASS
