#!/usr/bin/env bash
# Cross-builds the core and its test suite for 64-bit Windows (MinGW-w64) and runs the suite
# under Wine in a throw-away Wine prefix. Extra arguments go to ctest (for example -R Registry).
#
#   VELMORA_WIN_BUILD    build folder (default: build-win beside the source tree)
#   VELMORA_MINGW_PREFIX where deps.sh installs libjpeg-turbo and GoogleTest for Windows
#   VELMORA_JOBS         parallel compile jobs (default 2)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${VELMORA_WIN_BUILD:-$(dirname "$root")/build-win}"
jobs="${VELMORA_JOBS:-2}"
export VELMORA_MINGW_PREFIX="${VELMORA_MINGW_PREFIX:-$HOME/.cache/velmora/mingw-w64-x86_64}"

wine="$(command -v wine64 || true)"
[[ -n "$wine" ]] || wine=/usr/lib/wine/wine64
[[ -x "$wine" ]] || { echo "test.sh: wine64 not found (Debian package wine64)" >&2; exit 1; }
wineserver="$(command -v wineserver || true)"
[[ -n "$wineserver" ]] || wineserver=/usr/lib/wine/wineserver

"$here/deps.sh"

# A private prefix: the tests write to the registry and the Windows directory, which must not
# be the developer's own, and a fresh prefix gives every run the same starting point.
scratch="$(mktemp -d "${TMPDIR:-/tmp}/velmora-wine.XXXXXX")"
export WINEPREFIX="$scratch/prefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Windows only exist where Wine has a display to put them on, and the notification-area tests
# need windows: a private X server, so that nothing shows up on the developer's own desktop.
unset DISPLAY WAYLAND_DISPLAY
# shellcheck source=../lib/common.sh
source "$root/scripts/lib/common.sh"

cleanup() {
    # Wait until the server has really gone: it writes the registry files into the prefix as it
    # shuts down, which would otherwise race the removal below.
    "$wineserver" -k >/dev/null 2>&1 || true
    "$wineserver" -w >/dev/null 2>&1 || true
    velmora_stop_xvfb || true
    rm -rf "$scratch"
}
trap cleanup EXIT

velmora_start_xvfb 1024x768x24

# The server stays up for the whole run instead of starting again for every test program.
# Its output goes to a file: a daemon holding our stdout would keep pipes open.
mkdir -p "$WINEPREFIX"
"$wineserver" -p >"$scratch/wineserver.log" 2>&1 || {
    echo "test.sh: starting wineserver failed" >&2
    cat "$scratch/wineserver.log" >&2
    exit 1
}
"$wine" wineboot -i >"$scratch/wineboot.log" 2>&1 || {
    echo "test.sh: creating the Wine prefix failed" >&2
    cat "$scratch/wineboot.log" >&2
    exit 1
}

# The first window of a session starts Wine's desktop process, which inherits the standard
# output of the program that started it and outlives it by many seconds: ctest would wait for
# that pipe to close after every test that opens a window. A window that stays open for the whole
# run starts the desktop here, with its output going to a file.
"$wine" notepad >"$scratch/desktop.log" 2>&1 &
for _ in $(seq 300); do
    xdotool search --name Notepad >/dev/null 2>&1 && break
    sleep 0.2
done

started=$(date +%s)
# The build runs the test program under Wine to list its tests, so it needs the prefix too.
cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DVELMORA_MINGW_PREFIX="$VELMORA_MINGW_PREFIX" \
    -DVELMORA_BUILD_GUI=OFF -DVELMORA_BUILD_BENCH=OFF -DVELMORA_BUILD_TESTS=ON
cmake --build "$build" -j "$jobs"
built=$(date +%s)

status=0
# Wine now and then fails to start a test process at all (it ends within milliseconds and
# prints nothing); such a test gets one more start. A test that really fails fails twice.
ctest --test-dir "$build" --timeout 60 --output-on-failure --no-tests=error --repeat until-pass:2 "$@" || status=$?
finished=$(date +%s)
echo "Windows suite under Wine: build $((built - started)) s, tests $((finished - built)) s"
exit "$status"
