# shellcheck shell=bash
# GNOME Shell for the two GNOME tests (X11 and headless Wayland), after lib.sh's shell_begin.
#   gnome_start ARGS...   starts gnome-shell ARGS with a private system bus and waits for it on
#                         the session bus ($gnome_pid), then closes the overview it starts in
#   gnome_prepare         no icons or notifications where the test reads the screen

gnome_owns() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner "$1" | grep -q true
}

gnome_overview() {
    gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.freedesktop.DBus.Properties.Get org.gnome.Shell OverviewActive
}
gnome_close_overview() {
    gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.freedesktop.DBus.Properties.Set org.gnome.Shell OverviewActive '<false>' >/dev/null
}
# Closed, and still closed 2 s later: the shell reopens it once after its start-up animation.
gnome_overview_stays_closed() {
    gnome_close_overview || return 1
    sleep 2
    gnome_overview | grep -q false
}

gnome_prepare() {
    gsettings set org.gnome.desktop.notifications show-banners false
    gsettings set org.gnome.desktop.interface enable-animations false
    gsettings set org.gnome.desktop.background picture-uri ''
    gsettings set org.gnome.desktop.background picture-uri-dark ''
    gsettings set org.gnome.desktop.background primary-color '#303030'
    gsettings set org.gnome.desktop.background color-shading-type solid
}

gnome_start() {
    needs gnome-shell "GNOME Shell (gnome-shell)"
    needs gdbus "D-Bus calls (libglib2.0-bin)"
    shell_system_bus
    gnome_prepare
    gnome-shell "$@" >"$work/gnome-shell.log" 2>&1 &
    gnome_pid=$!
    shell_track "$gnome_pid"
    wait_for 120 "gnome-shell on the session bus" gnome_owns org.gnome.Shell
    wait_for 60 "the overview to stay closed" gnome_overview_stays_closed
}
