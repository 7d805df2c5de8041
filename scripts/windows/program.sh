#!/usr/bin/env bash
# Cross-builds the whole Windows program, velmora.exe, with Qt 6 built for MinGW-w64 from
# Debian's own qt6-base source package (the same version as the host's Qt, whose moc, rcc and
# uic the cross build uses). Qt is built once, statically, into a cache (about half an hour on
# two cores); later runs only build the program.
#
#   scripts/windows/program.sh          build; prints the path of velmora.exe
#   scripts/windows/program.sh --run    build, then start it under Wine on the current display
#   scripts/windows/program.sh --check  build, then test it end to end under Wine on a private
#                                       X server (tests/windows/test_program_wine.sh)
#   scripts/windows/program.sh --built  only tells (exit status) whether Qt for Windows is built
#
#   VELMORA_WIN_PROGRAM_BUILD  build folder (default: build-win-program beside the source tree)
#   VELMORA_MINGW_PREFIX       libjpeg-turbo and GoogleTest for Windows (deps.sh)
#   VELMORA_MINGW_QT           where Qt for Windows is installed
#   VELMORA_JOBS               parallel compile jobs (default 2)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
build="${VELMORA_WIN_PROGRAM_BUILD:-$root/build-win-program}"
jobs="${VELMORA_JOBS:-2}"
export VELMORA_MINGW_PREFIX="${VELMORA_MINGW_PREFIX:-$HOME/.cache/velmora/mingw-w64-x86_64}"
export VELMORA_MINGW_QT="${VELMORA_MINGW_QT:-$HOME/.cache/velmora/mingw-w64-x86_64-qt6}"
qt="$VELMORA_MINGW_QT"

mode="${1:-build}"
case "$mode" in
build | --run | --check | --built) ;;
*)
    echo "usage: program.sh [--run | --check | --built]" >&2
    exit 2
    ;;
esac

fail() {
    echo "program.sh: $1" >&2
    [[ -n "${2:-}" && -f "$2" ]] && tail -n 40 "$2" >&2
    exit 1
}

host_version="$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)"
stamp="$qt/.velmora-qt-$host_version"
if [[ "$mode" == --built ]]; then
    [[ -n "$host_version" && -f "$stamp" ]]
    exit
fi
[[ -n "$host_version" ]] || fail "the host's Qt (Debian package qt6-base-dev) is not installed"

"$here/deps.sh"

if [[ ! -f "$stamp" ]]; then
    work="$(mktemp -d "${TMPDIR:-/tmp}/velmora-mingw-qt.XXXXXX")"
    trap 'rm -rf "$work"' EXIT
    log="$work/qt.log"
    (cd "$work" && apt-get source --only-source "qt6-base=$host_version" >"$log" 2>&1) \
        || fail "apt-get source qt6-base failed (is a deb-src line configured?)" "$log"
    src="$(find "$work" -maxdepth 1 -type d -name 'qtbase-*' -o -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)"
    [[ -n "$src" ]] || fail "the qt6-base source package did not unpack" "$log"

    echo "Building Qt $host_version for Windows into $qt (once; about half an hour on two cores)"
    # Core, Gui, Widgets and the Windows platform plugin are all the program needs. Fonts come
    # from the system, so the bundled font libraries are left out (and with Direct2D, the
    # DirectWrite 3 font database, which this version of Qt only builds beside it). Debian's
    # source leaves out the tablet interface's header, and with it tablet events.
    cmake -S "$src" -B "$work/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVELMORA_MINGW_PREFIX="$VELMORA_MINGW_PREFIX" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake" \
        -DCMAKE_INSTALL_PREFIX="$qt" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
        -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no \
        -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF \
        -DFEATURE_testlib=OFF -DFEATURE_direct2d=OFF -DFEATURE_tabletevent=OFF -DFEATURE_directwrite3=OFF -DFEATURE_freetype=OFF -DFEATURE_harfbuzz=OFF \
        -DFEATURE_icu=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_zstd=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_pcre2=OFF \
        -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF \
        >>"$log" 2>&1 || fail "configuring Qt failed" "$log"
    cmake --build "$work/build" -j "$jobs" >>"$log" 2>&1 || fail "building Qt failed" "$log"
    cmake --install "$work/build" >>"$log" 2>&1 || fail "installing Qt failed" "$log"
    date -u +%FT%TZ >"$stamp"
fi

cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVELMORA_MINGW_PREFIX="$VELMORA_MINGW_PREFIX" \
    -DVELMORA_MINGW_QT="$qt" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s \
    -DVELMORA_BUILD_GUI=ON -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"
exe="$build/src/app/velmora.exe"
[[ -f "$exe" ]] || fail "no velmora.exe was built"
echo "$exe"

case "$mode" in
--run)
    wine="$(command -v wine64 || true)"
    [[ -n "$wine" ]] || wine=/usr/lib/wine/wine64
    exec "$wine" "$exe"
    ;;
--check)
    exec "$root/tests/windows/test_program_wine.sh" "$exe"
    ;;
esac
