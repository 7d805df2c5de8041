# shellcheck shell=bash
# Shared by the Windows program's checks under Wine (tests/windows/test_*.sh). Source it after
# tests/e2e/lib.sh, with $work set; it defines functions and the two Wine commands only.
#
#   wine_begin           a throw-away 64-bit Wine prefix in $work/prefix on a private Xvfb, its
#                        server kept running ($windir: its Windows directory)
#   wine_end             ends that server (and waits for it to write the prefix) and the Xvfb
#   reg_value KEY VALUE  a registry value as the registry tool prints it (empty when missing)
#   reg_value_is KEY VALUE TEXT
#                        whether it is TEXT, without regard to case, as Windows compares paths
#   wine_start_app       starts $work/app/velmora.exe (output to $app_log) and waits for its
#                        main window ($app_pid, $main_window)
#   list_menu_item N     the Nth item of "List Options" (separators not counted)
#   choose_in_dialog PATH
#                        types a full path into the file dialog that opens and accepts it
#   unix_path PATH       a Windows path as a path of this system
#   wine_localappdata    the user's %LOCALAPPDATA%, as a Windows path
#   other_windows        the program's visible windows other than $main_window (menus, boxes,
#                        dialogs), one id a line; has_other_windows, no_other_windows for wait_for

wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"

wine_begin() {
    export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
    velmora_start_xvfb 1024x768x24
    mkdir -p "$WINEPREFIX"
    "$wineserver" -p >"$work/wineserver.log" 2>&1
    "$wine" wineboot -i >"$work/wineboot.log" 2>&1
    windir="$WINEPREFIX/drive_c/windows"
}

wine_end() {
    "$wineserver" -k >/dev/null 2>&1 || true
    "$wineserver" -w >/dev/null 2>&1 || true
    velmora_stop_xvfb || true
}

reg_value() {
    "$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}

reg_value_is() {
    local value
    value="$(reg_value "$1" "$2")"
    [ "${value,,}" = "${3,,}" ]
}

unix_path() { "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }

wine_localappdata() { "$wine" cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r'; }

other_windows() {
    xdotool search --onlyvisible --classname '^velmora\.exe$' 2>/dev/null | grep -vx "$main_window" || true
}
# For wait_for, which runs its command again and again (a "$(...)" argument would be read once).
has_other_windows() { [ -n "$(other_windows)" ]; }
no_other_windows() { [ -z "$(other_windows)" ]; }

wine_start_app() {
    "$wine" "$work/app/velmora.exe" >>"$app_log" 2>&1 &
    app_pid=$!
    wait_for 60 "the main window" xdotool search --onlyvisible --name '^Velmora$'
    main_window="$(xdotool search --onlyvisible --name '^Velmora$' | head -n 1)"
}

# "List Options" is at 208,312 in the main window's client area.
list_menu_item() {
    xdotool mousemove --window "$main_window" 208 328 click 1
    wait_for 10 "the list menu" has_other_windows
    xdotool key --repeat "$1" --delay 80 Down
    xdotool key Return
}

choose_in_dialog() {
    wait_for 20 "the file dialog" has_other_windows
    sleep 1
    xdotool type --delay 40 "$1"
    xdotool key Return
    wait_for 20 "the file dialog to close" no_other_windows
}
