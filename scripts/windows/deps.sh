#!/usr/bin/env bash
# Builds the Windows (MinGW-w64, x86_64) libraries the cross build needs and installs them into
# one prefix: libjpeg-turbo from Debian's source package (static, interface 62) and GoogleTest
# from Debian's /usr/src/googletest. Does nothing when the prefix is already complete.
#
# Needs a deb-src line for Debian bookworm main (scripts/setup.sh adds one) unless
# VELMORA_LIBJPEG_SRC names an unpacked libjpeg-turbo source tree.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
prefix="${VELMORA_MINGW_PREFIX:-$HOME/.cache/velmora/mingw-w64-x86_64}"
stamp="$prefix/.velmora-deps-1"
jobs="${VELMORA_JOBS:-2}"

if [[ -f "$stamp" ]]; then
    exit 0
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/velmora-mingw-deps.XXXXXX")"
trap 'rm -rf "$work"' EXIT
log="$work/deps.log"

fail() {
    echo "deps.sh: $1" >&2
    [[ -f "$log" ]] && tail -n 40 "$log" >&2
    exit 1
}

common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX="$prefix" -DVELMORA_MINGW_PREFIX="$prefix")

src="${VELMORA_LIBJPEG_SRC:-}"
if [[ -z "$src" ]]; then
    (cd "$work" && apt-get source --only-source libjpeg-turbo >"$log" 2>&1) \
        || fail "apt-get source libjpeg-turbo failed (is a deb-src line for bookworm main configured?)"
    src="$(find "$work" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n 1)"
    [[ -n "$src" ]] || fail "the libjpeg-turbo source package did not unpack"
fi

echo "Building libjpeg-turbo for Windows from $src into $prefix"
cmake -S "$src" -B "$work/jpeg" "${common[@]}" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF \
    -DWITH_JPEG7=OFF -DWITH_JPEG8=OFF >>"$log" 2>&1 || fail "configuring libjpeg-turbo failed"
cmake --build "$work/jpeg" -j "$jobs" >>"$log" 2>&1 || fail "building libjpeg-turbo failed"
cmake --install "$work/jpeg" >>"$log" 2>&1 || fail "installing libjpeg-turbo failed"

echo "Building GoogleTest for Windows from /usr/src/googletest into $prefix"
cmake -S /usr/src/googletest -B "$work/gtest" "${common[@]}" \
    -DBUILD_GMOCK=ON -Dgtest_force_shared_crt=ON -DBUILD_SHARED_LIBS=OFF >>"$log" 2>&1 \
    || fail "configuring GoogleTest failed"
cmake --build "$work/gtest" -j "$jobs" >>"$log" 2>&1 || fail "building GoogleTest failed"
cmake --install "$work/gtest" >>"$log" 2>&1 || fail "installing GoogleTest failed"

date -u +%FT%TZ >"$stamp"
