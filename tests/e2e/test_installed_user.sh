#!/usr/bin/env bash
# The installed program as an ordinary user: the Debian package built by CPack, unpacked into a
# folder tree that is then made read-only (as /usr is to its users), a system-wide settings.ini beside the program, and the
# program run as "nobody" with a home of its own. "Quit Program" must work and keep the settings
# in the per-user copy, seeded from the system-wide file; a second start must read that copy back;
# the program folder must stay untouched. On the way: "Load when Windows starts" names the
# installed program, and a start-at-logon entry that names a program gone from its folder is
# removed, while one whose folder is missing (a disk not mounted yet) stays.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"
e2e_begin "${1:?usage: test_installed_user.sh path/to/velmora}"
needs setpriv "the ordinary user's run uses setpriv (util-linux)"
needs cpack "the package is built with cpack (cmake)"
needs dpkg-deb "the package is unpacked with dpkg-deb (dpkg)"
needs dpkg-shlibdeps "the package's dependencies are computed by dpkg-shlibdeps (dpkg-dev)"
needs_that "this test switches to the user nobody, which needs root" test "$(id -u)" = 0
needs_that "the user nobody and the group nogroup" getent group nogroup

# The build folder is the one whose program we were given.
build="$(dirname "$program")"
while [ "$build" != / ] && [ ! -f "$build/CMakeCache.txt" ]; do build="$(dirname "$build")"; done
[ -f "$build/CMakeCache.txt" ] || fail "no build folder above $program"

velmora_start_xvfb 1280x1024x24
chmod 755 "$work"
# The Debian package, unpacked into a fresh root folder.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 || fail "cpack: $(cat "$work/cpack.log")"
deb="$(ls "$work"/pkg/velmora_*.deb)"
depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libqt6widgets6 libjpeg62-turbo libpng16-16 libx11-6 qt6-wayland; do
    grep -q "$lib" <<<"$depends" || fail "the package's Depends lacks $lib: $depends"
done
dpkg-deb -x "$deb" "$work/root"
prefix="$work/root/usr"
for file in bin/velmora libexec/velmora-restore-wallpaper share/applications/io.github.velmora.Velmora.desktop \
    share/dbus-1/services/io.github.velmora.Velmora.service \
    share/icons/hicolor/16x16/apps/velmora.png share/icons/hicolor/256x256/apps/velmora.png; do
    [ -e "$prefix/$file" ] || fail "the package holds no /usr/$file"
done
bin="$(readlink -f "$prefix/bin")"
printf '; managed by the administrator\r\n[Settings]\r\nRandom=1\r\nStartup=0\r\nDelay=7\r\nDisplay=2\r\n' \
    >"$bin/settings.ini"
chmod -R a-w "$work/root"
snapshot() { (cd "$work/root" && find . -printf '%p %m %s\n' | sort && find . -type f -exec sha256sum {} + | sort); }
snapshot >"$work/before"

home="$work/home"
mkdir -p "$home/.config/autostart" "$work/run"
# Entries of ours: one names a program removed from its folder, one a program whose folder is
# missing (on a disk not mounted yet), one a program that is there.
mkdir -p "$work/removed"
printf '[Desktop Entry]\nType=Application\nName=Old\nExec="%s"\n' "$work/removed/velmora" \
    >"$home/.config/autostart/velmora-run-Old.desktop"
printf '[Desktop Entry]\nType=Application\nName=Stick\nExec="%s"\n' "$work/unmounted/velmora" \
    >"$home/.config/autostart/velmora-run-Stick.desktop"
printf '[Desktop Entry]\nType=Application\nName=Kept\nExec="/bin/true"\n' \
    >"$home/.config/autostart/velmora-run-Kept.desktop"
chown -R nobody:nogroup "$home" "$work/run"
chmod 700 "$work/run"

as_user() {
    setpriv --reuid=nobody --regid=nogroup --clear-groups \
        env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" HOME="$home" XDG_RUNTIME_DIR="$work/run" \
        VELMORA_DESKTOP=x11 "$@"
}

# Starts the installed program as the user, presses "Quit Program" and waits for its end.
start_and_quit() {
    app_log="$work/app-$1.log"
    as_user "$bin/velmora" >"$app_log" 2>&1 &
    app_pid=$!
    wait_for 60 "the main window" xdotool search --onlyvisible --name '^Velmora$'
    main_window="$(xdotool search --onlyvisible --name '^Velmora$' | head -n 1)"
    # "Quit Program" lies at 8, 432 with a size of 401 x 33 in the window's client area.
    xdotool mousemove --window "$main_window" 208 448 click 1
    wait_for 30 "the program to end after Quit Program" not_running
    wait "$app_pid" || fail "the program did not end cleanly (status $?)"
    app_pid=
}

start_and_quit first
copy="$home/.config/velmora/VirtualStore$bin/settings.ini"
[ -f "$copy" ] || fail "no per-user settings at $copy; the home holds: $(find "$home" -type f)"
printf '; managed by the administrator\r\n[Settings]\r\nRandom=1\r\nStartup=0\r\nDelay=7\r\nDisplay=2\r\n' \
    >"$work/expected-1"
cmp "$work/expected-1" "$copy" || fail "per-user settings after the first Quit: $(od -c "$copy")"
[ ! -e "$home/.config/autostart/velmora-run-Old.desktop" ] || fail "the entry naming a removed program stayed"
[ -e "$home/.config/autostart/velmora-run-Stick.desktop" ] || fail "the entry naming a program on a disk not mounted went"
[ -e "$home/.config/autostart/velmora-run-Kept.desktop" ] || fail "an entry naming an existing program was removed"

# The user's own choices, as the options window would have stored them; the second start must
# show these (Quit writes back what the window holds) and register the installed program.
printf '; managed by the administrator\r\n[Settings]\r\nRandom=0\r\nStartup=1\r\nDelay=42\r\nDisplay=1\r\n' >"$copy"
start_and_quit second
printf '; managed by the administrator\r\n[Settings]\r\nRandom=0\r\nStartup=1\r\nDelay=42\r\nDisplay=1\r\n' \
    >"$work/expected-2"
cmp "$work/expected-2" "$copy" || fail "per-user settings after the second Quit: $(od -c "$copy")"
entries="$(ls "$home/.config/autostart")"
grep -qx "Exec=\"$bin/velmora\"" "$home"/.config/autostart/velmora-run-*.desktop ||
    fail "no start-at-logon entry names the installed program $bin/velmora: $entries"

# A per-user copy that cannot be written either is a real failure: the error box, and the
# window stays open with nothing lost.
mkdir -p "$work/locked-config" && chmod 555 "$work/locked-config"
app_log="$work/app-locked.log"
as_user env XDG_CONFIG_HOME="$work/locked-config" "$bin/velmora" >"$app_log" 2>&1 &
app_pid=$!
wait_for 60 "the main window" xdotool search --onlyvisible --name '^Velmora$'
main_window="$(xdotool search --onlyvisible --name '^Velmora$' | head -n 1)"
xdotool mousemove --window "$main_window" 208 448 click 1
two_windows() { [ "$(xdotool search --onlyvisible --name '^Velmora$' | wc -l)" -ge 2 ]; }
wait_for 30 "the error box" two_windows
running || fail "the program ended although its settings could not be written"
stop_pid "$app_pid"
app_pid=
cmp "$work/expected-2" "$copy" || fail "the earlier per-user settings changed"

snapshot >"$work/after"
diff "$work/before" "$work/after" || fail "the program folder changed"
echo "ok"
