#!/usr/bin/env bash
# Builds the Windows (MinGW-w64, x86_64) libraries the cross build needs and installs them into
# one prefix: libjpeg-turbo (static, interface 62), zlib and libpng (static) from Debian's source
# packages, and GoogleTest from Debian's /usr/src/googletest. Does nothing when the prefix is
# already complete.
#
# Source entries for the machine's Debian archive are added when there are none
# (velmora_enable_deb_src in scripts/lib/common.sh), unless VELMORA_LIBJPEG_SRC, VELMORA_ZLIB_SRC
# and VELMORA_LIBPNG_SRC name unpacked source trees.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
prefix="${VELMORA_MINGW_PREFIX:-$HOME/.cache/velmora/mingw-w64-x86_64}"
stamp="$prefix/.velmora-deps-2"
jobs="${VELMORA_JOBS:-2}"

if [[ -f "$stamp" ]]; then
    exit 0
fi
if [[ -z "${VELMORA_LIBJPEG_SRC:-}" || -z "${VELMORA_ZLIB_SRC:-}" || -z "${VELMORA_LIBPNG_SRC:-}" ]]; then
    # shellcheck source=../lib/common.sh
    source "$root/scripts/lib/common.sh"
    velmora_enable_deb_src || { echo "deps.sh: setting up Debian's source entries failed" >&2; exit 1; }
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

# source PACKAGE DIR-GLOB [TREE]: the unpacked source tree of a Debian source package (TREE when
# given). The newest version first; when the archive no longer serves it (security updates move
# on), the release's own version.
source_tree() {
    local package="$1" glob="$2" tree="${3:-}"
    if [[ -n "$tree" ]]; then
        echo "$tree"
        return
    fi
    local release
    # shellcheck source=/dev/null
    release="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"
    local into="$work/source-$package"
    mkdir -p "$into"
    if ! (cd "$into" && apt-get source --only-source "$package" >>"$log" 2>&1); then
        echo "deps.sh: the newest $package source is not served; taking $package/$release" >&2
        rm -rf "$into" && mkdir -p "$into"
        (cd "$into" && apt-get source --only-source "$package/$release" >>"$log" 2>&1) \
            || fail "apt-get source $package failed"
    fi
    tree="$(find "$into" -maxdepth 1 -type d -name "$glob" | head -n 1)"
    [[ -n "$tree" ]] || fail "the $package source package did not unpack"
    echo "$tree"
}

src="$(source_tree libjpeg-turbo 'libjpeg-turbo-*' "${VELMORA_LIBJPEG_SRC:-}")"
echo "Building libjpeg-turbo for Windows from $src into $prefix"
cmake -S "$src" -B "$work/jpeg" "${common[@]}" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF \
    -DWITH_JPEG7=OFF -DWITH_JPEG8=OFF >>"$log" 2>&1 || fail "configuring libjpeg-turbo failed"
cmake --build "$work/jpeg" -j "$jobs" >>"$log" 2>&1 || fail "building libjpeg-turbo failed"
cmake --install "$work/jpeg" >>"$log" 2>&1 || fail "installing libjpeg-turbo failed"

# Only zlib's static library is built: its DLL needs a resource file that Debian's source leaves
# out. Its install rule wants the DLL too, so the library and the two headers (zconf.h is
# generated) are installed by hand.
src="$(source_tree zlib 'zlib-*' "${VELMORA_ZLIB_SRC:-}")"
echo "Building zlib for Windows from $src into $prefix"
cmake -S "$src" -B "$work/zlib" "${common[@]}" >>"$log" 2>&1 || fail "configuring zlib failed"
cmake --build "$work/zlib" -j "$jobs" --target zlibstatic >>"$log" 2>&1 || fail "building zlib failed"
install -D -m 0644 "$work/zlib/libzlibstatic.a" "$prefix/lib/libz.a"
install -D -m 0644 -t "$prefix/include" "$src/zlib.h" "$work/zlib/zconf.h"

src="$(source_tree libpng1.6 'libpng1.6-*' "${VELMORA_LIBPNG_SRC:-}")"
echo "Building libpng for Windows from $src into $prefix"
cmake -S "$src" -B "$work/png" "${common[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF \
    -DPNG_TESTS=OFF -DZLIB_ROOT="$prefix" >>"$log" 2>&1 || fail "configuring libpng failed"
cmake --build "$work/png" -j "$jobs" >>"$log" 2>&1 || fail "building libpng failed"
cmake --install "$work/png" >>"$log" 2>&1 || fail "installing libpng failed"

echo "Building GoogleTest for Windows from /usr/src/googletest into $prefix"
cmake -S /usr/src/googletest -B "$work/gtest" "${common[@]}" \
    -DBUILD_GMOCK=ON -Dgtest_force_shared_crt=ON -DBUILD_SHARED_LIBS=OFF >>"$log" 2>&1 \
    || fail "configuring GoogleTest failed"
cmake --build "$work/gtest" -j "$jobs" >>"$log" 2>&1 || fail "building GoogleTest failed"
cmake --install "$work/gtest" >>"$log" 2>&1 || fail "installing GoogleTest failed"

date -u +%FT%TZ >"$stamp"
