# shellcheck shell=bash
# GNOME Shell for the two GNOME tests (X11 and headless Wayland), after lib.sh's shell_begin.
#   gnome_start ARGS...   starts gnome-shell ARGS with a private system bus and waits for it on
#                         the session bus ($gnome_pid) and for its start-up to finish, then closes
#                         the overview it shows at the end of its start-up
#   gnome_prepare         no icons or notifications where the test reads the screen, and a plain
#                         colour for the background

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
# Closed, and still closed 2 s later.
gnome_overview_stays_closed() {
    gnome_close_overview || return 1
    sleep 2
    gnome_overview | grep -q false
}

# The shell finishes its start-up (and opens the overview) only once its background has loaded.
# An empty picture-uri names the shell's working folder, which never loads, so the start-up would
# wait for the program's first apply and the overview would then take the test's next click or
# keys. With picture-options "none" the shell draws the colour alone and loads no file.
gnome_prepare() {
    gsettings set org.gnome.desktop.notifications show-banners false
    gsettings set org.gnome.desktop.interface enable-animations false
    gsettings set org.gnome.desktop.background picture-options none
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
    wait_for 120 "the end of gnome-shell's start-up" grep -q 'GNOME Shell started at' "$work/gnome-shell.log"
    wait_for 60 "the overview to stay closed" gnome_overview_stays_closed
}
