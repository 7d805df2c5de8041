#!/usr/bin/env bash
# The Debian package as a distribution's packager checks it: built by CPack from the same build
# folder as the program given, it must draw no error and no warning from lintian, and carry the
# version of VERSION, the machine-readable copyright, the changelog of a native package, the
# two manual pages, which man shows without a warning, and the launcher and D-Bus service under
# the application's ID.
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
echo "PASS"
