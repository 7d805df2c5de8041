#!/bin/bash
# MATE for real: caja draws the desktop on a private Xvfb and bus (settings in dconf), the program
# applies a 200 x 100 two-colour picture in each style through its windows, and caja's own drawing
# is read back. Caja owns the root pixmap the desktop shows; an apply must never end caja, so
# after every apply, and after five in a row, caja is checked to be alive and drawing.
# $1: the program.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"
needs caja "MATE's desktop (caja)"
needs gsettings "GSettings (libglib2.0-bin)"
needs_that "the MATE background schema (caja, mate-desktop-common)" gsettings list-keys org.mate.background
needs_that "the dconf settings backend (dconf-gsettings-backend)" \
    test -e /usr/lib/x86_64-linux-gnu/gio/modules/libdconfsettings.so -o -e /usr/lib/gio/modules/libdconfsettings.so
shell_begin "$1"
export XDG_CURRENT_DESKTOP=MATE

# No icons where the test reads the screen. The fade from the old background to the new one stays
# on, as users have it: caja draws it from its previous root pixmap, which is what made freeing that
# pixmap end caja.
gsettings set org.mate.background picture-filename ''
gsettings set org.mate.background color-shading-type solid
gsettings set org.mate.background primary-color '#303030'
for icon in computer-icon-visible home-icon-visible trash-icon-visible volumes-visible network-icon-visible; do
    gsettings set org.mate.caja.desktop "$icon" false 2>/dev/null || true
done

caja -n --force-desktop >"$work/caja.log" 2>&1 &
caja_pid=$!
shell_track "$caja_pid"
root_names_caja() { xprop -root CAJA_DESKTOP_WINDOW_ID | grep -q 'window id'; }
wait_for 60 "caja's desktop window" root_names_caja
root_pixmap() { xprop -root "$1" | sed -n 's/.*pixmap id # \(0x[0-9a-f]*\).*/\1/p'; }
caja_pixmap_set() { [ -n "$(root_pixmap _XROOTPMAP_ID)" ]; }
wait_for 60 "caja's root pixmap" caja_pixmap_set
# The situation that used to end caja: both properties name caja's own pixmap.
caja_pixmap="$(root_pixmap _XROOTPMAP_ID)"
echo "caja's pixmap: $caja_pixmap, ESETROOT_PMAP_ID: $(root_pixmap ESETROOT_PMAP_ID)"

shell_picture Halves
shell_start_app

caja_alive() { shell_alive "$caja_pid" && xprop -root CAJA_DESKTOP_WINDOW_ID >/dev/null; }
check_caja() {
    sleep 0.5 # caja used to die about 0.13 s after an apply
    shell_alive "$caja_pid" || fail "caja ended after the apply $1 (log: $(tail -n 5 "$work/caja.log"))"
}

styles=(Center Tile Stretch)
for index in 0 1 2; do
    shell_set_style "$index"
    shell_apply
    check_caja "in ${styles[$index]}"
    shell_hide_app
    shell_wait_style "${styles[$index]}" 30
    shell_show_app
done

# Five in a row, as an impatient user would, then caja still there and still drawing.
for round in 1 2 3 4 5; do
    shell_apply
    check_caja "number $round in a row"
done
shell_hide_app
shell_wait_style Stretch 30
shell_alive "$caja_pid" || fail "caja ended"
running || fail "the program ended"
echo PASS
