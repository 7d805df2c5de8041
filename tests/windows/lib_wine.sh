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
