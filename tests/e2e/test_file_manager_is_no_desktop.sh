#!/usr/bin/env bash
# An openbox session where pcmanfm-qt runs only as a file manager: it owns its bus name as it
# does when it draws LXQt's desktop, but the desktop is the root window. A change paints the root,
# leaves pcmanfm-qt's settings as they were and writes the restore entry for the next logon.
# Then the same pcmanfm-qt is told to draw the desktop (its running copy opens the desktop
# window): the next change goes to pcmanfm-qt, and the restore entry, needless now, goes.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"
e2e_begin "${1:?usage: test_file_manager_is_no_desktop.sh path/to/velmora}"
here="$(dirname "$(readlink -f "$0")")"
needs dbus-daemon "a private session bus (dbus)"
needs openbox "a window manager (openbox)"
needs pcmanfm-qt "LXQt's file manager (pcmanfm-qt)"

e2e_sandbox 1280x800x24
unset VELMORA_DESKTOP XDG_CURRENT_DESKTOP WAYLAND_DISPLAY XDG_SESSION_TYPE
export QT_QPA_PLATFORM=xcb XDG_CACHE_HOME="$work/cache"
mkdir -p "$work/run" "$work/cache" && chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"
e2e_session_bus
wm_pid=
manager_pid=
cleanup() {
    stop_pid "$app_pid"
    app_pid=
    stop_pid "$manager_pid"
    stop_pid "$wm_pid"
    kill "$bus_pid" 2>/dev/null || true
    e2e_cleanup
}
trap cleanup EXIT

openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
pcmanfm-qt "$HOME" >"$work/pcmanfm.log" 2>&1 &
manager_pid=$!
owns_name() {
    dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.pcmanfm.PCManFM | grep -q true
}
wait_for 60 "pcmanfm-qt on the bus" owns_name
wait_for 60 "pcmanfm-qt's folder window" xdotool search --onlyvisible --classname pcmanfm-qt
desktop_windows() {
    local w
    for w in $(xdotool search --classname pcmanfm-qt 2>/dev/null); do
        xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DESKTOP && echo "$w"
    done
    return 0
}
[ -z "$(desktop_windows)" ] || fail "pcmanfm-qt draws a desktop before it was asked to"

cp "$here/../data/wallpaper/green.bmp" "$WINDIR/a.bmp"
# The restore program beside the program, as installed, so that its entry can be written.
cp "${program%/*}/velmora-restore-wallpaper" "$work/app/"
settings="$XDG_CONFIG_HOME/pcmanfm-qt/default/settings.conf"
settings_state() { if [ -f "$settings" ]; then md5sum <"$settings"; else echo none; fi; }
before="$(settings_state)"
restore_entry="$XDG_CONFIG_HOME/autostart/velmora-restore-wallpaper.desktop"
registry="$XDG_DATA_HOME/velmora/registry/HKEY_CURRENT_USER.reg"
wallpaper() { sed -n 's/^"Wallpaper"="\(.*\)"\r\{0,1\}$/\1/p' "$registry" 2>/dev/null; }
wallpaper_is() { [ "$(wallpaper)" = "$1" ]; }

e2e_start_app "$work/app.log"
# One picture: the next step applies it.
"$work/app/velmora" --next || fail "--next: status $?"
wait_for 20 "the change in the registry" wallpaper_is "$WINDIR/a.bmp"
xprop -root _XROOTPMAP_ID | grep -q 'pixmap id' || fail "the root window was not painted: $(xprop -root _XROOTPMAP_ID)"
[ "$(settings_state)" = "$before" ] || fail "pcmanfm-qt's settings changed: $(cat "$settings")"
[ -f "$restore_entry" ] || fail "no restore entry for the painted root"

# The file manager now draws the desktop too.
pcmanfm-qt --desktop >>"$work/pcmanfm.log" 2>&1 || true
has_desktop() { [ -n "$(desktop_windows)" ]; }
wait_for 60 "pcmanfm-qt's desktop window" has_desktop
sed -i 's/^"Wallpaper"=.*/"Wallpaper"="none"\r/' "$registry"
"$work/app/velmora" --next || fail "the second --next: status $?"
wait_for 20 "the second change in the registry" wallpaper_is "$WINDIR/a.bmp"
settings_name_it() { grep -q '^Wallpaper=' "$settings" 2>/dev/null; }
wait_for 20 "pcmanfm-qt's settings to name the picture" settings_name_it
[ ! -e "$restore_entry" ] || fail "the restore entry stayed on a desktop that keeps its own wallpaper"
[ "$(xdotool search --onlyvisible --name '^Velmora$' | wc -l)" -eq 1 ] || fail "an error box opened"
running || fail "the program ended"
echo "PASS"
