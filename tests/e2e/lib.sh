# shellcheck shell=bash
# Shared by the end-to-end scripts (tests/e2e/test_*.sh, tests/windows/): the sandbox, the
# private X server, the program's start and the waiting. Source it after `set -euo pipefail`; it
# defines functions only.
#
#   e2e_begin PROGRAM     work folder, app_pid and the cleanup trap
#   e2e_sandbox GEOMETRY  Xvfb, HOME / XDG_DATA_HOME / XDG_CONFIG_HOME / WINDIR under $work and a
#                         copy of the program at $work/app/velmora
#   e2e_start_app [LOG]   starts that copy and waits for its main window ($main_window)
#   e2e_session_bus       a private session bus ($bus_pid, DBUS_SESSION_BUS_ADDRESS)
#   e2e_app_ends WHEN     the program ends by itself, with status 0
#   start_trayer          an XEmbed tray host ($trayer_pid, $trayer_window)
#   is_viewable, is_not_viewable, geometry (sets X Y W H): an X window's state and place
#   needs COMMAND REASON, needs_that REASON CHECK...: a tool the scripts install; missing, the
#                         test skips (exit 77) under plain ctest and fails under the test command

# shellcheck source=../../scripts/lib/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/common.sh"

fail() {
    echo "FAIL: $*" >&2
    if [ -n "${app_log:-}" ] && [ -f "$app_log" ]; then
        echo "--- the program's output:" >&2
        cat "$app_log" >&2
    fi
    exit 1
}

# A missing tool that the project's scripts install. Plain ctest reports the test as skipped
# (SKIP_RETURN_CODE 77); the test command sets VELMORA_REQUIRE_TOOLS=1, where a missing tool is a
# fault of the scripts, and the test fails naming it.
needs_that() {
    local reason="$1"
    shift
    "$@" >/dev/null 2>&1 && return 0
    if [ "${VELMORA_REQUIRE_TOOLS:-0}" = 1 ]; then
        echo "FAIL: missing: $reason (the test command installs it; VELMORA_REQUIRE_TOOLS=1 makes this a failure)" >&2
        exit 1
    fi
    echo "SKIPPED: missing: $reason" >&2
    exit 77
}
needs() { needs_that "$2" command -v "$1"; }

# first_window XDOTOOL-SEARCH-ARGS...: the first window the search finds. A search fails outright
# (BadWindow) when a window it walks past goes away meanwhile, as windows do while a desktop
# starts, so it is tried again for a few seconds.
first_window() {
    local found tries=100
    while [ $((tries -= 1)) -gt 0 ]; do
        if found="$(xdotool search "$@" 2>/dev/null | head -n 1)" && [ -n "$found" ]; then
            echo "$found"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# wait_for SECONDS DESCRIPTION COMMAND...: runs COMMAND until it succeeds, or fails the test.
wait_for() {
    local seconds="$1" what="$2"
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        [ "$SECONDS" -ge "$deadline" ] && fail "timed out waiting for $what"
        sleep 0.1
    done
}

# Ends a process we started (see velmora_stop_pid).
stop_pid() { velmora_stop_pid "$1"; }

# e2e_session_bus: a private session bus for this test ($bus_pid), in DBUS_SESSION_BUS_ADDRESS.
e2e_session_bus() {
    dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$work/bus.address" 4>"$work/bus.pid"
    bus_pid="$(cat "$work/bus.pid")"
    DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$work/bus.address")"
    export DBUS_SESSION_BUS_ADDRESS
}

running() { kill -0 "$app_pid" 2>/dev/null; }
not_running() { ! running; }

# e2e_app_ends WHEN: the program ends within 15 seconds, by itself, with status 0 ("the program
# to end WHEN" is what the failure says it waited for).
e2e_app_ends() {
    wait_for 15 "the program to end $1" not_running
    local status=0
    wait "$app_pid" || status=$?
    app_pid=
    [ "$status" -eq 0 ] || fail "$1: the program ended with status $status, not by itself"
}

# X windows: whether one is shown, and where.
map_state() { xwininfo -id "$1" 2>/dev/null | sed -n 's/^ *Map State: *//p'; }
is_viewable() { [ "$(map_state "$1")" = IsViewable ]; }
is_not_viewable() { [ "$(map_state "$1")" != IsViewable ]; }

# Geometry of a window in root coordinates: sets X Y W H.
geometry() {
    local info
    info="$(xwininfo -id "$1")"
    X="$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")"
    Y="$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")"
    W="$(sed -n 's/^ *Width: *//p' <<<"$info")"
    H="$(sed -n 's/^ *Height: *//p' <<<"$info")"
}

# An XEmbed tray host, trayer (sets trayer_pid and trayer_window). The tray host's panel (instance "panel", class "trayer") along the top edge, at the left, so
# that a menu opened over the icon fits below and to the right of the cursor.
start_trayer() {
    trayer --edge top --align left --widthtype pixel --width 120 --heighttype pixel --height 32 \
        --transparent false --SetDockType true --expand false &
    trayer_pid=$!
    wait_for 20 "the tray host" xdotool search --onlyvisible --class '^trayer$'
    trayer_window="$(first_window --onlyvisible --class '^trayer$')"
}

# Runs on every exit; nothing in it may end it early (set -e), or Xvfb would be left behind.
# A script with more processes of its own stops them first and then calls this. Whatever is left
# of what the test started (what its buses started, what detached itself) ends here too.
e2e_cleanup() {
    stop_pid "$app_pid"
    e2e_end_started
    velmora_stop_xvfb || true
    rm -rf "$work"
}

# Every process the test starts carries this mark (see velmora_marked), so that all of them end
# with it.
e2e_mark_started() {
    export VELMORA_TEST_SCOPE="$work"
}
e2e_end_started() {
    [ -n "${work:-}" ] && velmora_end_marked "VELMORA_TEST_SCOPE=$work"
    return 0
}

e2e_begin() {
    program="$(readlink -f "$1")"
    work="$(mktemp -d)"
    e2e_mark_started
    app_pid=
    app_log=
    trap e2e_cleanup EXIT
    trap 'exit 1' INT TERM
}

# Colour of the screenshot's ($work/shot.png) pixel at X Y as RRGGBB.
pixel() {
    convert "$work/shot.png" -crop "1x1+$1+$2" +repage -depth 8 txt:- |
        sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | head -n 1 | tr 'a-f' 'A-F'
}

# The private X server and the sandbox: its own home, XDG folders and Windows directory, and a copy
# of the program, so that settings.ini lands beside it in the sandbox and not beside the build's
# executable.
e2e_sandbox() {
    velmora_start_xvfb "$1"
    mkdir -p "$work/home" "$work/data" "$work/config" "$work/windows" "$work/app"
    export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" WINDIR="$work/windows"
    export VELMORA_DESKTOP=x11
    cp "$program" "$work/app/velmora"
}

# Starts the program's copy (its output into LOG when given, shown when the test fails) and waits
# for its main window: sets app_pid and main_window.
e2e_start_app() {
    if [ -n "${1:-}" ]; then
        app_log="$1"
        "$work/app/velmora" >"$app_log" 2>&1 &
    else
        "$work/app/velmora" &
    fi
    app_pid=$!
    wait_for 30 "the main window" xdotool search --onlyvisible --name '^Velmora$'
    # shellcheck disable=SC2034 # for the sourcing script
    main_window="$(first_window --onlyvisible --name '^Velmora$')"
}
