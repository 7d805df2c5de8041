# shellcheck shell=bash
# shellcheck disable=SC2154 # work, program and app_log come from tests/e2e/lib.sh's e2e_begin
# The Wayland compositors of wlroots other than sway (labwc, which LXQt's Wayland session runs,
# and wayfire), headless and as nobody, for the tests of what draws the background on them.
# Source after tests/e2e/lib.sh, lib_velmora.sh, lib_sway.sh (as_user) and lib.sh (the styles as
# the screen shows them), then call e2e_begin.
#
#   wlroots_start NAME COMMAND...  the sandbox under $work (owned by nobody) with the program's
#                                  copy, a session bus, the compositor ($compositor_pid); exports
#                                  WAYLAND_DISPLAY and sets SCREEN_W SCREEN_H from a screenshot
#   wlroots_apply STYLE-INDEX      the program started with the style (0 Center, 1 Tile, 2
#                                  Stretch) as its options hold it, its list's only entry chosen
#                                  from the keyboard (wtype), "Start Auto Change" asked for as the
#                                  launcher asks; ended once the change is in the registry
#   wlroots_check_styles NAME      the two-colour picture in each style, read from the screen
#   wlroots_check_alternation NAME a JPEG and a bitmap in turn, each with new contents, at a
#                                  user's pace: the screen shows each change's own colour
#   our_swaybgs                    the swaybg processes the program started

wlroots_wayland_socket() { compgen -G "$XDG_RUNTIME_DIR/wayland-[0-9]"; }

wlroots_start() {
    local name="$1"
    shift
    mkdir -p "$work/home" "$work/data" "$work/config" "$work/cache" "$work/windows" "$work/app" "$work/runtime"
    cp "$program" "$work/app/velmora"
    chmod 700 "$work/runtime"
    chmod 755 "$work"
    export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
        XDG_CACHE_HOME="$work/cache" WINDIR="$work/windows" XDG_RUNTIME_DIR="$work/runtime"
    unset DISPLAY DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP VELMORA_DESKTOP WAYLAND_DISPLAY SWAYSOCK
    chown -R nobody:nogroup "$work"
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        "${as_user_command[@]}" "$@" >"$work/$name.log" 2>&1 &
    compositor_pid=$!
    wait_for 60 "$name's Wayland socket" wlroots_wayland_socket
    WAYLAND_DISPLAY="$(basename "$(wlroots_wayland_socket | head -n 1)")"
    export WAYLAND_DISPLAY
    wlroots_bus_pid="$("${as_user_command[@]}" dbus-daemon --session --fork --print-pid=1 \
        --address="unix:path=$work/runtime/bus")"
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/runtime/bus"
    # shellcheck disable=SC2034 # read by lib.sh's shell_screenshot
    SHELL_SCREENSHOT="as_user grim"
    wait_for 30 "a screenshot of $name" shell_screenshot
    read -r SCREEN_W SCREEN_H <<<"$(identify -format '%w %h' "$work/shot.png")"
    app_log="$work/app.log"
}

# Ends what the sandbox started: the program, our swaybg, the compositor, the bus.
wlroots_cleanup() {
    stop_pid "${app_pid:-}"
    app_pid=
    local pid
    for pid in $(our_swaybgs); do stop_pid "$pid"; done
    stop_pid "${desktop_pid:-}"
    stop_pid "${compositor_pid:-}"
    stop_pid "${wlroots_bus_pid:-}"
    e2e_cleanup
}

our_swaybgs() {
    pgrep -u nobody -x swaybg | while read -r pid; do
        grep -qz -- "-m" "/proc/$pid/cmdline" && ! grep -qz -- "-o" "/proc/$pid/cmdline" && echo "$pid"
    done
}

app_on_bus() {
    as_user dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:io.github.velmora.Velmora | grep -q true
}

wlroots_apply() {
    printf '[Settings]\r\nRandom=0\r\nStartup=0\r\nDelay=1000\r\nDisplay=%s\r\n' "$1" >"$work/app/settings.ini"
    chown -R nobody:nogroup "$work/app" "$WINDIR"
    local stamp
    stamp="$(registry_stamp)"
    QT_QPA_PLATFORM=wayland "${as_user_command[@]}" "$work/app/velmora" >>"$app_log" 2>&1 &
    app_pid=$!
    wait_for 60 "the program on the session bus" app_on_bus
    # The list's first entry selected from the keyboard, as in the sway tests (the window has the
    # focus and the list the keyboard at the start; Qt drops keys before it has the keyboard map),
    # then "Start Auto Change" as the launcher asks for it.
    sleep 1
    as_user wtype -s 400 -k Shift_L -s 200 -k Down
    as_user wtype -s 250 -k space
    QT_QPA_PLATFORM=wayland "${as_user_command[@]}" "$work/app/velmora" --start >>"$app_log" 2>&1
    registry_rewritten() { [ "$(registry_stamp)" != "$stamp" ] && [ -n "$(registry_wallpaper_line)" ]; }
    wait_for 60 "the change to reach the registry" registry_rewritten
    sleep 0.5 # the Wallpaper value is written last, after the desktop has the picture
    running || fail "the program ended by itself (an error?): $(tail -n 5 "$app_log")"
    stop_pid "$app_pid"
    app_pid=
}

wlroots_check_styles() {
    local name="$1" index
    local styles=(Center Tile Stretch)
    rm -f "$WINDIR"/*.jpg "$WINDIR"/*.bmp
    shell_picture Halves
    for index in 0 1 2; do
        wlroots_apply "$index"
        shell_wait_style "${styles[$index]}" 30
    done
}

wlroots_check_alternation() {
    local name="$1" i colour kind
    local colours=(FF0000 00C000 0000FF FFFF00 FF00FF 00FFFF)
    for i in "${!colours[@]}"; do
        colour="${colours[$i]}"
        rm -f "$WINDIR"/*.jpg "$WINDIR"/*.bmp
        if [ $((i % 2)) -eq 0 ]; then
            kind=JPEG
            convert -size "${SCREEN_W}x${SCREEN_H}" xc:"#$colour" -quality 95 "$WINDIR/Photo.jpg"
        else
            kind=bitmap
            convert -size "${SCREEN_W}x${SCREEN_H}" xc:"#$colour" BMP3:"$WINDIR/Still.bmp"
        fi
        wlroots_apply 2
        if ! wait_for_quiet 20 shell_shows_colour "$colour"; then
            cp "$work/shot.png" "${VELMORA_SHOT_DIR:-/tmp}/velmora-alternation-fail-$$.png" 2>/dev/null || true
            fail "$name: change $((i + 1)), a $kind of #$colour, shows $(pixel $((SCREEN_W / 4)) $((SCREEN_H / 2)))"
        fi
        sleep 3 # a user's pace
    done
}
