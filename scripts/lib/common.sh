# Shared by the README's commands and the end-to-end tests. Source it; it defines functions only.

VELMORA_ROOT="${VELMORA_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
VELMORA_BUILD="${VELMORA_BUILD:-$VELMORA_ROOT/build}"

# Debian packages: to build and run, and in addition to run every test.
VELMORA_RUN_PACKAGES=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev libjpeg62-turbo-dev libpng-dev zlib1g-dev libgtest-dev libbenchmark-dev
    libx11-dev libxrandr-dev libxres-dev libglib2.0-dev libglib2.0-bin gsettings-desktop-schemas
    xvfb x11-apps imagemagick xdotool x11-utils
    fonts-dejavu-core fonts-liberation
    # Qt's Wayland platform plugin: without it the program cannot start on a Wayland-only session.
    qt6-wayland
)
# In addition to build the packages: the Debian package (cpack's DEB needs dpkg-dev and file), and
# the Windows program, its installer and zip (MinGW-w64, NSIS; Qt and the libraries under it come
# from Debian's source packages, which dpkg-dev unpacks).
VELMORA_PACKAGE_PACKAGES=(
    dpkg-dev file g++-mingw-w64-x86-64-posix nsis
    # The Debian package is checked as distributions check theirs; man-db for its manual pages.
    lintian man-db
    # An X session manager for one client, built by the tests, for the end of a session.
    libsm-dev libice-dev
)
VELMORA_TEST_PACKAGES=(
    "${VELMORA_PACKAGE_PACKAGES[@]}"
    googletest libjpeg-turbo-progs desktop-file-utils trayer dbus dbus-x11 e2fsprogs
    wine wine64 time bc clang-format procps
    # The Windows installer's version information is read with pefile.
    python3-pefile
    # The Windows program's substitute for MS Sans Serif under Wine (src/widgets/Fonts.cpp).
    fonts-urw-base35
    # Debian 12's xfconf ships xfconf-query without a dependency on the library it links.
    xfconf libxfconf-0-3
    # The launcher's and the AppStream file's validators; the accessibility tree read as a screen
    # reader reads it; the installed program run as an ordinary user (setpriv).
    appstream at-spi2-core python3-pyatspi util-linux
    # The real desktop shells of tests/shells: XFCE (xfdesktop with openbox as its window manager),
    # MATE (caja, settings in dconf), Cinnamon (cinnamon and its csd-background; python3-gi answers
    # for the session manager), GNOME on X11 and headless Wayland.
    xfdesktop4 openbox caja dconf-service dconf-gsettings-backend cinnamon gnome-shell python3-gi
    # The desktops that take the wallpaper over D-Bus or IPC, run for real (tests/shells), and what
    # drives them: Plasma's shell (plasma-workspace alone exits with "invalid corona"), pcmanfm-qt's
    # desktop, headless sway with swaybg, grim for its screenshots, wtype for its keyboard, and
    # Qt's Wayland platform for the program.
    plasma-workspace plasma-desktop pcmanfm-qt sway swaybg grim wtype qt6-wayland
    # Two real monitors for the desktops' tile (tests/shells/test_*_two_monitors.sh).
    xserver-xorg-core xserver-xorg-video-dummy
    # The Debian 13 root the tests run in too (scripts/lib/debian13.sh).
    debootstrap
)

# What only the Windows build and its checks use (the Debian 13 root goes without them).
VELMORA_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix nsis wine wine64 python3-pefile fonts-urw-base35)

# velmora_package_name SUITE PACKAGE: the name the Debian release SUITE gives a package of the
# lists above (which use Debian 12's names).
velmora_package_name() {
    case "$1:$2" in
    *) echo "$2" ;;
    esac
}

# velmora_lintian DEB: lintian's errors and warnings on a Debian package, failing on any. An
# override the package carries must give its reason beside it.
velmora_lintian() {
    lintian --fail-on error,warning --display-level '>=warning' --tag-display-limit 0 "$1"
}

velmora_say() { printf '\033[1m==> %s\033[0m\n' "$*" >&2; }

# Installs whichever of the named packages are missing (apt-get update first).
velmora_install() {
    local missing=()
    local pkg suite
    suite="$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")"
    for pkg in "$@"; do
        pkg="$(velmora_package_name "$suite" "$pkg")"
        if ! dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null | grep -qx installed; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "need root (or sudo) to install: ${missing[*]}" >&2; return 1; }
        sudo=(sudo)
    fi
    velmora_say "installing ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The Windows build compiles libjpeg-turbo, zlib and libpng from Debian's source packages, which
# need source entries for the same archive the machine already installs from.
velmora_enable_deb_src() {
    local list=/etc/apt/sources.list.d/velmora-deb-src.sources
    [ -f "$list" ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    local tmp
    tmp="$(mktemp)"
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        # Every stanza that lists binary packages gets a twin for sources.
        awk 'BEGIN { RS=""; ORS="\n\n" } /(^|\n)Types:[^\n]*deb([ \n]|$)/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' \
            /etc/apt/sources.list.d/debian.sources >"$tmp"
    elif [ -f /etc/apt/sources.list ]; then
        list=/etc/apt/sources.list.d/velmora-deb-src.list
        sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list >"$tmp"
    fi
    if [ -s "$tmp" ]; then
        "${sudo[@]}" install -m 0644 "$tmp" "$list"
        "${sudo[@]}" apt-get update -qq
    fi
    rm -f "$tmp"
}

# velmora_build [CMAKE-OPTION...] [-- TARGET...]: configures $VELMORA_BUILD with the options and
# builds the targets (all without any).
velmora_build() {
    local options=() targets=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        options+=("$1")
        shift
    done
    [ "${1:-}" = -- ] && shift
    for target in "$@"; do targets+=(--target "$target"); done
    velmora_say "building in $VELMORA_BUILD"
    cmake -S "$VELMORA_ROOT" -B "$VELMORA_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null &&
        cmake --build "$VELMORA_BUILD" -j "$(nproc)" "${targets[@]}"
}

# Processes a test or bench starts are found by a mark in their environment: every process it
# starts inherits the variable it exports, and so does what a bus it started activates (a bus
# hands its own environment to the services it starts), however they detach. A mark is unique
# to one run, so nothing of another run, or of another user of the machine, is ever touched.
#
# velmora_marked NAME=VALUE: the processes carrying the mark, one pid a line (not this shell's).
velmora_marked() {
    local path pid
    for path in $(grep -lzxF -- "$1" /proc/[0-9]*/environ 2>/dev/null); do
        pid="${path#/proc/}"
        pid="${pid%/environ}"
        # grep itself carried the mark; a process that ended meanwhile is not listed.
        [ "$pid" != "$$" ] && [ "$pid" != "${BASHPID:-$$}" ] && [ -e "/proc/$pid" ] && echo "$pid"
    done
    return 0
}

# velmora_end_marked NAME=VALUE: ends the processes carrying the mark (TERM, then KILL what is left
# after five seconds).
velmora_end_marked() {
    local pids tries=50
    pids="$(velmora_marked "$1")"
    [ -n "$pids" ] || return 0
    # shellcheck disable=SC2086 # one pid a word
    kill $pids 2>/dev/null
    while [ $((tries -= 1)) -gt 0 ]; do
        pids="$(velmora_marked "$1")"
        [ -n "$pids" ] || return 0
        sleep 0.1
    done
    # shellcheck disable=SC2086
    kill -9 $pids 2>/dev/null
    return 0
}

# velmora_stop_pid PID: ends a process this script started: TERM, then KILL when it has not gone
# within five seconds. The process ends by the signal, so its status is not ours. No pid, nothing.
velmora_stop_pid() {
    local pid="$1" tries=50
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null || return 0
    while kill -0 "$pid" 2>/dev/null && [ $((tries -= 1)) -gt 0 ]; do
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

# Starts a private X server that keeps its root window between clients (-noreset) and sets
# DISPLAY and VELMORA_XVFB_PID. Arguments: the screen geometry, e.g. 1280x1024x24.
velmora_start_xvfb() {
    local geometry="${1:-1280x1024x24}"
    local fifo
    fifo="$(mktemp -u)"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "$geometry" 3>"$fifo" 2>/dev/null &
    VELMORA_XVFB_PID=$!
    local number
    read -r -t 20 number <"$fifo" || { rm -f "$fifo"; echo "Xvfb did not start" >&2; return 1; }
    rm -f "$fifo"
    export DISPLAY=":$number"
    export VELMORA_XVFB_PID
}

velmora_stop_xvfb() {
    [ -n "${VELMORA_XVFB_PID:-}" ] && kill "$VELMORA_XVFB_PID" 2>/dev/null && wait "$VELMORA_XVFB_PID" 2>/dev/null
    VELMORA_XVFB_PID=
}
