# shellcheck shell=bash
# Starting each desktop shell on the private display and buses of lib.sh's shell_begin, for the
# real-shell tests and bench/desktops_bench.sh. Source after lib.sh (and gnome.sh for GNOME).
#   start_xfce       openbox, then xfdesktop with its backdrops in xfconf ($desktop_pid)
#   start_mate       caja drawing the desktop ($desktop_pid)
#   start_cinnamon   cinnamon and csd-background with a stand-in session manager
#                    ($desktop_pid: cinnamon, $background_pid: csd-background)
#   start_gnome_x11  GNOME Shell on the Xvfb ($desktop_pid)
#   start_kde        KDE Plasma's shell ($desktop_pid)
# Each sets XDG_CURRENT_DESKTOP as the desktop's session would, and hides desktop icons.

shells_dir="$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")"

bus_owns() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner "$1" | grep -q true
}
root_has() { xprop -root "$1" | grep -q "$2"; }

start_xfce() {
    needs xfdesktop "XFCE's desktop (xfdesktop4)"
    needs xfconf-query "XFCE's settings (xfconf, libxfconf-0-3)"
    needs openbox "a window manager for xfdesktop (openbox)"
    export XDG_CURRENT_DESKTOP=XFCE
    # No icons where the screen is read (xfconfd starts on the bus for this).
    xfconf-query -c xfce4-desktop -p /desktop-icons/style -n -t int -s 0
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    shell_track $!
    wait_for 60 "openbox" root_has _NET_SUPPORTING_WM_CHECK 'window id'
    xfdesktop >"$work/xfdesktop.log" 2>&1 &
    desktop_pid=$!
    shell_track "$desktop_pid"
    wait_for 60 "xfdesktop's desktop window" root_has XFCE_DESKTOP_WINDOW 'window id'
    # xfdesktop 4.18 writes its backdrops into xfconf as it starts, 4.20 writes none: what both
    # do is take their name on the bus once the desktop is up.
    wait_for 60 "xfdesktop on the session bus" bus_owns org.xfce.xfdesktop
}

start_mate() {
    needs caja "MATE's desktop (caja)"
    needs gsettings "GSettings (libglib2.0-bin)"
    needs_that "the MATE background schema (caja, mate-desktop-common)" gsettings list-keys org.mate.background
    export XDG_CURRENT_DESKTOP=MATE
    # The fade from the old background to the new one stays on, as users have it: caja draws it
    # from its previous root pixmap, which is what made freeing that pixmap end caja.
    gsettings set org.mate.background picture-filename ''
    gsettings set org.mate.background color-shading-type solid
    gsettings set org.mate.background primary-color '#303030'
    local icon
    for icon in computer-icon-visible home-icon-visible trash-icon-visible volumes-visible network-icon-visible; do
        gsettings set org.mate.caja.desktop "$icon" false 2>/dev/null || true
    done
    caja -n --force-desktop >"$work/caja.log" 2>&1 &
    desktop_pid=$!
    shell_track "$desktop_pid"
    wait_for 60 "caja's desktop window" root_has CAJA_DESKTOP_WINDOW_ID 'window id'
    wait_for 60 "caja's root pixmap" root_has _XROOTPMAP_ID 'pixmap id'
}

start_cinnamon() {
    needs cinnamon "the Cinnamon shell (cinnamon)"
    local csd
    csd="$(dpkg -L cinnamon-settings-daemon 2>/dev/null | grep '/csd-background$' | head -n 1)"
    : "${csd:=/usr/lib/x86_64-linux-gnu/cinnamon-settings-daemon/csd-background}"
    needs_that "Cinnamon's background daemon (cinnamon-settings-daemon)" test -x "$csd"
    needs_that "GObject introspection for Python (python3-gi)" /usr/bin/python3 -c 'from gi.repository import Gio'
    shell_system_bus
    export XDG_CURRENT_DESKTOP=X-Cinnamon XDG_SESSION_TYPE=x11
    gsettings set org.cinnamon.desktop.background picture-uri ''
    gsettings set org.cinnamon.desktop.background primary-color '#303030'
    gsettings set org.cinnamon.desktop.background color-shading-type solid
    gsettings set org.cinnamon.desktop.background.slideshow slideshow-enabled false 2>/dev/null || true
    gsettings set org.nemo.desktop show-desktop-icons false 2>/dev/null || true
    /usr/bin/python3 "$shells_dir/session_manager.py" "$work/session-started" >"$work/session.log" 2>&1 &
    shell_track $!
    cinnamon --sm-disable >"$work/cinnamon.log" 2>&1 &
    desktop_pid=$!
    shell_track "$desktop_pid"
    wait_for 120 "cinnamon on the session bus" bus_owns org.Cinnamon
    "$csd" >"$work/csd-background.log" 2>&1 &
    background_pid=$!
    shell_track "$background_pid"
    wait_for 60 "csd-background's root pixmap" root_has _XROOTPMAP_ID 'pixmap id'
    touch "$work/session-started"
}

start_gnome_x11() {
    export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=x11
    gnome_start --x11 --sm-disable
    desktop_pid=$gnome_pid
}

start_kde() {
    needs plasmashell "KDE Plasma's shell (plasma-workspace, plasma-desktop)"
    local version
    version="$(plasmashell --version 2>/dev/null | grep -o '[0-9]*' | head -n 1)"
    export QT_QPA_PLATFORM=xcb XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION="${version:-5}"
    plasmashell >"$work/plasma.log" 2>&1 &
    desktop_pid=$!
    shell_track "$desktop_pid"
    plasma_has_desktop() {
        dbus-send --session --print-reply=literal --dest=org.kde.plasmashell /PlasmaShell \
            org.kde.PlasmaShell.evaluateScript 'string:print(desktops().length)' 2>/dev/null | grep -Eq '^ *[1-9]'
    }
    wait_for 120 "plasmashell's desktop" plasma_has_desktop
}
