#!/usr/bin/env bash
# The Debian package as a distribution's packager checks it: built by CPack from the same build
# folder as the program given, it must draw no error and no warning from lintian, and carry the
# version of VERSION, the machine-readable copyright, the changelog of a native package, the
# two manual pages, which man shows without a warning, and the launcher and D-Bus service under
# the application's ID. On a throw-away system it is installed, used by an ordinary user and
# removed.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"
program="${1:?usage: test_debian_package.sh path/to/velmora}"
needs cpack "the package is built with cpack (cmake)"
needs dpkg-shlibdeps "the package's dependencies are computed by dpkg-shlibdeps (dpkg-dev)"
needs lintian "the package is checked with lintian"
needs man "the manual pages are read with man (man-db)"

build="$(dirname "$(readlink -f "$program")")"
while [ "$build" != / ] && [ ! -f "$build/CMakeCache.txt" ]; do build="$(dirname "$build")"; done
[ -f "$build/CMakeCache.txt" ] || fail "no build folder above $program"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 || fail "cpack: $(cat "$work/cpack.log")"
deb="$(ls "$work"/pkg/velmora_*.deb)"
velmora_lintian "$deb" || fail "lintian finds errors or warnings in $(basename "$deb")"

version="$(cat "$(dirname "$(readlink -f "$0")")/../../VERSION")"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
dpkg-deb -x "$deb" "$work/root"
doc="$work/root/usr/share/doc/velmora"
head -n 1 "$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
    fail "the copyright file is not in the machine-readable format"
grep -q '^License: GPL-3+$' "$doc/copyright" || fail "the copyright file names no GPL-3+"
zcat "$doc/changelog.gz" | head -n 1 | grep -q "^velmora ($version) " || fail "the changelog does not start with $version"
for page in velmora velmora-restore-wallpaper; do
    file="$work/root/usr/share/man/man1/$page.1.gz"
    [ -f "$file" ] || fail "the package holds no manual page $page(1)"
    out="$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >"$work/$page.txt")"
    [ -z "$out" ] || fail "man warns about $page(1): $out"
    grep -q "Velmora $version" "$work/$page.txt" || fail "$page(1) does not name Velmora $version"
done
grep -q -- '--status' "$work/velmora.txt" || fail "velmora(1) does not document the command line"
# The launcher and the D-Bus service under the application's ID, the service naming the program
# where the package puts it.
[ -f "$work/root/usr/share/applications/io.github.velmora.Velmora.desktop" ] || fail "the package holds no launcher"
service="$work/root/usr/share/dbus-1/services/io.github.velmora.Velmora.service"
[ -f "$service" ] || fail "the package holds no D-Bus service"
grep -qx 'Exec=/usr/bin/velmora --service' "$service" || fail "the D-Bus service names $(grep '^Exec=' "$service")"
[ -x "$work/root/usr/bin/velmora" ] || fail "the package holds no /usr/bin/velmora"

# installed_run DEB: the package installed by dpkg (its dependencies must be there under this
# release's names), an ordinary user's session on a private X server and bus: the program
# started from /usr/bin, a picture put on the desktop, the program quit; then dpkg removes it
# and nothing of it stays.
installed_run() {
    local deb="$1" name home files
    name="$(basename "$deb")"
    dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || fail "dpkg cannot install $name: $(cat "$work/dpkg.log")"
    files="$(dpkg -L velmora | while read -r f; do [ -f "$f" ] && echo "$f"; done)"
    home="$work/home"
    rm -rf "$home" && mkdir -p "$home/windows" "$home/run" && chmod 700 "$home/run"
    cp "$(dirname "$(readlink -f "$0")")/../data/wallpaper/green.bmp" "$home/windows/a.bmp"
    chown -R nobody:nogroup "$home"
    # The user's session: a bus of its own, the program, and the commands a user types.
    setpriv --reuid=nobody --regid=nogroup --clear-groups env -i PATH=/usr/bin:/bin HOME="$home" \
        DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$home/run" WINDIR="$home/windows" VELMORA_DESKTOP=x11 \
        VELMORA_TEST_SCOPE="$work" ${VELMORA_TEST_RUN:+VELMORA_TEST_RUN="$VELMORA_TEST_RUN"} \
        dbus-run-session -- bash -c '
            set -u
            velmora --next >"$HOME/app.log" 2>&1 &
            pid=$!
            for _ in $(seq 150); do
                grep -qx "wallpaper: .*a\.bmp" <(velmora --status 2>/dev/null) && break
                sleep 0.2
            done
            velmora --status >"$HOME/status" 2>&1
            import -window root "$HOME/shot.png"
            velmora --quit || echo "--quit failed" >>"$HOME/app.log"
            wait "$pid"
            echo "status $?" >>"$HOME/app.log"' || true
    grep -qx 'wallpaper: .*a\.bmp' "$home/status" ||
        fail "$name: the installed program did not change the wallpaper: $(cat "$home/status" "$home/app.log")"
    [ "$(convert "$home/shot.png" -crop 1x1+640+512 +repage -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}')" = "#008000" ] ||
        fail "$name: the desktop does not show the picture"
    tail -n 1 "$home/app.log" | grep -qx 'status 0' || fail "$name: the program did not quit cleanly: $(cat "$home/app.log")"
    dpkg -r velmora >"$work/dpkg.log" 2>&1 || fail "dpkg cannot remove $name: $(cat "$work/dpkg.log")"
    while read -r f; do [ ! -e "$f" ] || fail "$name: $f stays after dpkg -r"; done <<<"$files"
}

# Installing changes the system, so this runs only where the system is thrown away after the
# run (the Debian 13 root's runs, scripts/lib/debian13.sh); there the package built on the other
# release, when given, is tried too.
if [ "${VELMORA_THROWAWAY_SYSTEM:-0}" = 1 ]; then
    needs_that "installing the package needs root" test "$(id -u)" = 0
    needs setpriv "the ordinary user's run uses setpriv (util-linux)"
    needs dbus-run-session "the user's session bus (dbus)"
    needs import "the desktop is read with ImageMagick"
    trap 'velmora_end_marked "VELMORA_TEST_SCOPE=$work"; velmora_stop_xvfb; rm -rf "$work"' EXIT
    velmora_start_xvfb 1280x1024x24
    chmod 755 "$work"
    installed_run "$deb"
    [ -z "${VELMORA_OTHER_RELEASE_DEB:-}" ] || installed_run "$VELMORA_OTHER_RELEASE_DEB"
else
    echo "not installed here: that part runs on a throw-away system (the Debian 13 root)"
fi
echo "PASS"
