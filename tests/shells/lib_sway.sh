# shellcheck shell=bash
# Headless sway for the Wayland tests, sourced after tests/e2e/lib.sh and e2e_begin. sway refuses
# to run as root: sway, the program and the tools run as nobody, in a sandbox that nobody owns.
#
#   as_user COMMAND...    runs COMMAND as nobody (as_user_command: the same prefix as an array;
#                         setpriv runs the program in its own place, so $! is the program's id)
#   sway_start PROGRAM    the sandbox under $work with a copy of PROGRAM at $work/app/velmora,
#                         the two-colour picture, sway itself ($sway_pid); sets $sway_ipc and
#                         exports WAYLAND_DISPLAY

as_user() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
as_user_command=(setpriv --reuid=nobody --regid=nogroup --clear-groups)

sway_start() {
    mkdir -p "$work/home" "$work/data" "$work/config" "$work/windows" "$work/app" "$work/runtime"
    cp "$1" "$work/app/velmora"
    chmod 700 "$work/runtime"
    chmod 755 "$work"
    export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" WINDIR="$work/windows"
    export XDG_RUNTIME_DIR="$work/runtime"
    unset DISPLAY DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP VELMORA_DESKTOP WAYLAND_DISPLAY SWAYSOCK
    printf '%s\n' 'output HEADLESS-1 resolution 1280x800' 'default_border none' >"$work/sway.conf"
    make_two_colour_picture
    chown -R nobody:nogroup "$work"

    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        "${as_user_command[@]}" sway -c "$work/sway.conf" >"$work/sway.log" 2>&1 &
    sway_pid=$!
    wait_for 60 "sway's IPC socket" sway_socket
    wait_for 60 "sway's Wayland socket" wayland_socket
    sway_ipc="$(sway_socket | head -n 1)"
    WAYLAND_DISPLAY="$(basename "$(wayland_socket | head -n 1)")"
    export WAYLAND_DISPLAY
}
sway_socket() { compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*.sock"; }
wayland_socket() { compgen -G "$XDG_RUNTIME_DIR/wayland-[0-9]"; }
