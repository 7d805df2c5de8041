# shellcheck shell=bash
# Shared by the real-shell tests (tests/shells/test_<desktop>.sh): a private X server, session bus
# (and system bus where the shell wants one), the program in a sandbox, and reading what the
# desktop itself draws. Source it after `set -euo pipefail`; it defines functions only and
# sources tests/e2e/lib.sh (fail, wait_for, stop_pid, pixel, geometry, ...).
#
# Stable names, also used by other desktops' tests:
#   shell_begin PROGRAM [GEOMETRY]  work folder, cleanup trap, Xvfb (-noreset, default 1280x800x24;
#                                   "two-monitors": Xorg's dummy driver with two real outputs, see
#                                   shell_start_two_monitors),
#                                   HOME / XDG_* folders / XDG_RUNTIME_DIR (700) / WINDIR under $work,
#                                   a private session bus ($DBUS_SESSION_BUS_ADDRESS), the program's
#                                   copy at $work/app/velmora; sets SCREEN_W SCREEN_H
#   shell_system_bus                a second private bus serving as the system bus
#   (everything the test starts, and what its buses start, ends with it: see e2e_mark_started)
#   shell_needs_debian N REASON     skips the test on Debian releases before N, saying REASON
#   shell_track PID                 stops PID (TERM, then KILL) when the test ends, before the buses
#   shell_alive PID                 the process still runs
#   shell_picture NAME              writes $WINDIR/NAME.jpg: 200 x 100, left half red, right half blue
#   shell_start_app                 starts the program (log in $work/app.log), sets app_pid, main_window;
#                                   its auto change interval at 1000 minutes, so no tick falls in a test
#   shell_set_style INDEX           the options window's "Display Wallpaper Style": 0 Center, 1 Tile,
#                                   2 Stretch (chosen with the mouse and keys, then Close)
#   shell_apply [ROW]               the list entry ROW (default 0, the first), then "Start Auto
#                                   Change" (which applies it at once; waits for the registry to be
#                                   written) and "Stop Auto Change" again
#   shell_hide_app / shell_show_app unmaps / maps the main window so the desktop can be read
#   shell_screenshot                the root window into $work/shot.png (import -window root)
#   SHELL_SCREENSHOT                a command that replaces shell_screenshot (GNOME on Wayland)
#   shell_colour X Y                red, blue or other for the screenshot's pixel
#   shell_style_seen                prints Center, Tile, Stretch or "none" for the screenshot
#   shell_wait_style STYLE SECONDS  polls screenshots until the desktop shows STYLE, or fails
#   shell_check_alternation         a JPEG and a bitmap applied in turn at a user's pace, each time
#                                   with new contents: the desktop must show every change's own
#                                   picture (restarts the program; needs Stretch chosen)

# shellcheck source=../e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"

# shell_needs_debian RELEASE REASON: skips the test on a Debian release older than RELEASE, which
# does not ship what it runs (also under VELMORA_REQUIRE_TOOLS: no package installs it there).
shell_needs_debian() {
    local id version
    # shellcheck source=/dev/null
    id="$(. /etc/os-release 2>/dev/null && echo "${ID:-}")"
    # shellcheck source=/dev/null
    version="$(. /etc/os-release 2>/dev/null && echo "${VERSION_ID:-}")"
    if [ "$id" = debian ] && [[ "$version" =~ ^[0-9]+$ ]] && [ "$version" -lt "$1" ]; then
        echo "SKIPPED: Debian $version: $2" >&2
        exit 77
    fi
}

shell_pids=()
shell_bus_pids=()

shell_track() { shell_pids+=("$1"); }
shell_alive() { kill -0 "$1" 2>/dev/null; }

# The desktop and the program first, then the buses, then whatever is left of what the test
# started (the services the buses started: dconf-service, gvfsd, the accessibility bus, ...).
shell_cleanup() {
    local i
    stop_pid "${app_pid:-}"
    for ((i = ${#shell_pids[@]} - 1; i >= 0; i--)); do
        stop_pid "${shell_pids[$i]}"
    done
    for pid in "${shell_bus_pids[@]}"; do
        stop_pid "$pid"
    done
    e2e_end_started
    velmora_stop_xvfb || true
    rm -rf "$work"
}

# shell_bus_at PATH VARIABLE: a dbus-daemon of the session kind listening at PATH; its address
# goes into VARIABLE, its pid onto the list cleanup stops (so not from a command substitution,
# whose subshell would keep the list to itself).
shell_bus_at() {
    local out
    out="$(dbus-daemon --session --fork --print-pid=1 --print-address=1 --address="unix:path=$1")"
    shell_bus_pids+=("$(sed -n 2p <<<"$out")")
    printf -v "$2" '%s' "$(sed -n 1p <<<"$out")"
}

shell_begin() {
    program="$(readlink -f "$1")"
    work="$(mktemp -d)"
    e2e_mark_started
    app_pid=
    app_log="$work/app.log"
    trap shell_cleanup EXIT
    trap 'exit 1' INT TERM
    needs Xvfb "the private X server (xvfb)"
    needs dbus-daemon "a private session bus (dbus)"
    needs import "screenshots of the desktop (imagemagick)"
    needs xdotool "driving the program (xdotool)"
    local geometry="${2:-1280x800x24}"
    if [ "$geometry" = two-monitors ]; then
        shell_start_two_monitors
    else
        SCREEN_W="${geometry%%x*}"
        SCREEN_H="${geometry#*x}"
        SCREEN_H="${SCREEN_H%%x*}"
        velmora_start_xvfb "$geometry"
    fi
    mkdir -p "$work/home" "$work/data" "$work/config" "$work/cache" "$work/windows" "$work/app" "$work/runtime"
    chmod 700 "$work/runtime"
    export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
        XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" WINDIR="$work/windows"
    unset VELMORA_DESKTOP WAYLAND_DISPLAY XDG_SESSION_TYPE GSETTINGS_BACKEND SWAYSOCK DBUS_SYSTEM_BUS_ADDRESS
    shell_bus_at "$work/bus" DBUS_SESSION_BUS_ADDRESS
    export DBUS_SESSION_BUS_ADDRESS
    cp "$program" "$work/app/velmora"
}

# Two real outputs side by side, which Xvfb cannot give (XFCE, for one, draws nothing on a RandR
# monitor without an output): Xorg's dummy driver, DUMMY0 1920 x 1080 at (0, 0) and DUMMY1
# 1280 x 1024 at (1920, 0), a 3200 x 1080 root. Stopped as the Xvfb would be.
shell_start_two_monitors() {
    needs Xorg "the X server (xserver-xorg-core)"
    needs xrandr "RandR settings (x11-xserver-utils)"
    needs_that "Xorg's dummy driver (xserver-xorg-video-dummy)" test -e /usr/lib/xorg/modules/drivers/dummy_drv.so
    cat >"$work/xorg.conf" <<'CONF'
Section "Monitor"
    Identifier "Monitor0"
    HorizSync 5.0 - 1000.0
    VertRefresh 5.0 - 200.0
    Modeline "1920x1080" 148.50 1920 2008 2052 2200 1080 1084 1089 1125 +hsync +vsync
    Modeline "1280x1024" 108.00 1280 1328 1440 1688 1024 1025 1028 1066 +hsync +vsync
EndSection
Section "Device"
    Identifier "Card0"
    Driver "dummy"
    VideoRam 256000
EndSection
Section "Screen"
    Identifier "Screen0"
    Device "Card0"
    Monitor "Monitor0"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Modes "1920x1080"
        Virtual 3200 1080
    EndSubSection
EndSection
Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
EndSection
CONF
    local fifo="$work/xorg.displayfd" number
    mkfifo "$fifo"
    Xorg -displayfd 3 -config "$work/xorg.conf" -noreset -nolisten tcp -novtswitch -sharevts \
        -logfile "$work/xorg.log" 3>"$fifo" >/dev/null 2>&1 &
    VELMORA_XVFB_PID=$!
    read -r -t 30 number <"$fifo" || fail "Xorg with the dummy driver did not start: $(tail -n 5 "$work/xorg.log")"
    export DISPLAY=":$number" VELMORA_XVFB_PID
    xrandr --addmode DUMMY1 1280x1024
    xrandr --fb 3200x1080 --output DUMMY0 --mode 1920x1080 --pos 0x0 \
        --output DUMMY1 --mode 1280x1024 --pos 1920x0
    SCREEN_W=3200 SCREEN_H=1080
}

shell_system_bus() {
    shell_bus_at "$work/system-bus" DBUS_SYSTEM_BUS_ADDRESS
    export DBUS_SYSTEM_BUS_ADDRESS
}

shell_picture() {
    convert -size 100x100 xc:'#FF0000' -size 100x100 xc:'#0000FF' +append -quality 95 "$WINDIR/$1.jpg"
}

registry_file() { echo "$XDG_DATA_HOME/velmora/registry/HKEY_CURRENT_USER.reg"; }
registry_wallpaper_line() {
    [ -f "$(registry_file)" ] || return 0
    tr -d '\r' <"$(registry_file)" | grep '^"Wallpaper"=' || true
}

# shell_apply's Start and Stop only stand for "apply the entry once". The auto change's countdown
# starts at the first Start and runs on through every Stop, and a tick while it runs applies the
# next picture centred, as it must. At one minute, a test that the machine's load stretches past a
# minute from its first Start can have a tick land between a Start and its Stop: the style the
# test chose is replaced a moment later by Center. The longest interval keeps ticks out of tests.
shell_settings_without_ticks() {
    local ini="$work/app/settings.ini"
    if [ -f "$ini" ]; then
        sed -i 's/^Delay=[0-9]*/Delay=1000/' "$ini"
    else
        printf '[Settings]\r\nRandom=0\r\nStartup=0\r\nDelay=1000\r\nDisplay=0\r\n' >"$ini"
    fi
}

shell_start_app() {
    shell_settings_without_ticks
    QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-xcb}" "$work/app/velmora" >"$app_log" 2>&1 &
    app_pid=$!
    wait_for 60 "the main window" app_window '^Velmora$'
    main_window="$(first_window --all --onlyvisible --pid "$app_pid" --name '^Velmora$')"
    # Focused before the first click.
    xdotool windowactivate "$main_window" >/dev/null 2>&1 || true
    sleep 0.3
}

# Clicks at X Y inside WINDOW: pointer there, a pause so a freshly started session focuses it.
click_in() {
    xdotool mousemove --window "$1" "$2" "$3"
    sleep 0.3
    xdotool click 1
}

# The program's own visible window whose title matches NAME. GNOME 48 frames windows in a process
# of its own, and the frame carries the title of the window it frames: a search by title alone can
# find the frame, and clicks meant for the window then land on its title bar.
app_window() {
    local found
    found="$(xdotool search --all --onlyvisible --pid "$app_pid" --name "$1" 2>/dev/null | head -n 1)"
    [ -n "$found" ] && echo "$found"
}
options_window() { app_window '^Options ?$'; }
options_shown() { [ -n "$(options_window)" ]; }
options_gone() { [ -z "$(options_window)" ]; }

shell_set_style() {
    local index="$1"
    # CHButton2, "Program Options", at (8, 352), 401 x 33.
    click_in "$main_window" 208 368
    wait_for 30 "the options window" options_shown
    local options
    options="$(options_window)"
    # ComboBoxDisplayStyle at (32, 36), 105 x 21: open it, go to the first entry, down INDEX times.
    click_in "$options" 84 46
    sleep 0.5
    xdotool key Home
    local i
    for ((i = 0; i < index; i++)); do
        xdotool key Down
    done
    xdotool key Return
    sleep 0.3
    # Button2, "Close", at (96, 136), 177 x 25.
    click_in "$options" 184 148
    # A shell that fades windows in can lose a click on a busy machine (Cinnamon): Close is
    # pressed again, only while the window is still there to take it.
    if ! wait_for_quiet 10 options_gone && [ "$(options_window)" = "$options" ]; then
        click_in "$options" 184 148
    fi
    wait_for 30 "the options window to close" options_gone
}

# The registry file is replaced (written beside, then renamed) on every change.
registry_stamp() { stat -c '%i %.9Y' "$(registry_file)" 2>/dev/null || echo none; }

shell_apply() {
    local stamp row="${1:-0}"
    stamp="$(registry_stamp)"
    # ListBox1 at (416, 24), rows of 13 pixels. Then CHButton3 at (8, 392), 201 x 33: "Start Auto
    # Change" applies the entry at once; a second press stops the auto change again, so that the
    # options stay open to change.
    click_in "$main_window" 460 $((31 + 13 * row))
    registry_rewritten() { [ "$(registry_stamp)" != "$stamp" ] && [ -n "$(registry_wallpaper_line)" ]; }
    # Under GNOME's window manager a click that lands as the window takes the focus can be lost;
    # with the registry untouched nothing was started, so pressing again is safe.
    local attempt
    for attempt in 1 2 3; do
        click_in "$main_window" 108 408
        wait_for_quiet 15 registry_rewritten && break
        if [ "$attempt" -eq 3 ]; then
            shell_screenshot && cp "$work/shot.png" "${VELMORA_SHOT_DIR:-/tmp}/velmora-apply-fail-$$.png"
            fail "timed out waiting for the apply to reach the registry"
        fi
    done
    sleep 0.5 # the Wallpaper value is written last, after the desktop has the picture
    click_in "$main_window" 108 408
}

shell_hide_app() { xdotool windowunmap --sync "$main_window" >/dev/null 2>&1 || true; }
shell_show_app() {
    xdotool windowmap --sync "$main_window" >/dev/null 2>&1 || true
    xdotool windowactivate "$main_window" >/dev/null 2>&1 || true
    sleep 0.3
}

shell_screenshot() {
    if [ -n "${SHELL_SCREENSHOT:-}" ]; then
        $SHELL_SCREENSHOT "$work/shot.png"
    else
        timeout 30 import -window root "$work/shot.png" 2>/dev/null
    fi
}

shell_colour() {
    local c
    c="$(pixel "$1" "$2")"
    [ -n "$c" ] || { echo other; return; }
    local r=$((16#${c:0:2})) g=$((16#${c:2:2})) b=$((16#${c:4:2}))
    if [ "$r" -ge 190 ] && [ "$g" -le 70 ] && [ "$b" -le 70 ]; then
        echo red
    elif [ "$b" -ge 190 ] && [ "$r" -le 70 ] && [ "$g" -le 70 ]; then
        echo blue
    else
        echo other
    fi
}

# The points that tell the styles apart for the 200 x 100 picture (red left, blue right):
#   Center: the middle is red left of centre and blue right of it, the corners are the desktop's own
#   Tile: (50, 50) red, (150, 50) blue, and the repeat at (250, 150) red again
#   Stretch: top-left red, bottom-right blue, a quarter in still red
shell_style_seen() {
    local cx=$((SCREEN_W / 2)) cy=$((SCREEN_H / 2))
    local a b c d e f
    a="$(shell_colour 50 50)"
    b="$(shell_colour 150 50)"
    c="$(shell_colour 250 150)"
    d="$(shell_colour $((SCREEN_W - 50)) $((SCREEN_H - 50)))"
    e="$(shell_colour $((cx - 50)) "$cy")"
    f="$(shell_colour $((cx + 50)) "$cy")"
    if [ "$e $f" = "red blue" ] && [ "$a $b $d" = "other other other" ]; then
        echo Center
    elif [ "$a $b $c" = "red blue red" ]; then
        echo Tile
    elif [ "$a $b $d" = "red red blue" ] && [ "$(shell_colour $((SCREEN_W / 4)) $((SCREEN_H / 4)))" = red ]; then
        echo Stretch
    else
        echo "none ($a $b $c $d $e $f)"
    fi
}

shell_shows() {
    shell_screenshot || return 1
    local seen
    seen="$(shell_style_seen)"
    last_seen="$seen"
    [ "$seen" = "$1" ]
}

shell_wait_style() {
    local style="$1" seconds="$2" deadline=$((SECONDS + $2))
    last_seen=
    until shell_shows "$style"; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            cp "$work/shot.png" "${VELMORA_SHOT_DIR:-/tmp}/velmora-shell-fail-$$.png" 2>/dev/null || true
            fail "the desktop does not show $style within ${seconds}s (it shows: $last_seen)"
        fi
        sleep 0.2
    done
}

# wait_for_quiet SECONDS COMMAND...: like wait_for, but returns 1 instead of failing the test.
wait_for_quiet() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.1
    done
}

# The common part of the X11 real-shell tests, once the desktop runs ($desktop_pid, and any other
# process whose life matters in $also_alive): each style set in the options window and applied,
# the desktop's drawing read; then five applies in a row, the desktop still running and drawing.
shell_check_styles_and_survival() {
    local name="$1" index round
    local styles=(Center Tile Stretch)
    shell_picture Halves
    shell_start_app
    still_there() {
        sleep 0.5 # caja used to die about 0.13 s after an apply
        shell_alive "$desktop_pid" || fail "$name ended after the apply $1"
        local pid
        for pid in ${also_alive:-}; do
            shell_alive "$pid" || fail "a process of $name ($pid) ended after the apply $1"
        done
    }
    for index in 0 1 2; do
        shell_set_style "$index"
        shell_apply
        still_there "in ${styles[$index]}"
        shell_hide_app
        shell_wait_style "${styles[$index]}" 30
        shell_show_app
    done
    for round in 1 2 3 4 5; do
        shell_apply
        still_there "number $round in a row"
    done
    shell_hide_app
    shell_wait_style Stretch 30
    still_there "after five in a row"
    running || fail "the program ended"
}

# True when the screenshot's pixel X Y is RRGGBB, give or take what JPEG makes of it.
shell_colour_is() {
    local c i
    c="$(pixel "$1" "$2")"
    [ -n "$c" ] || return 1
    for i in 0 2 4; do
        local got=$((16#${c:$i:2})) want=$((16#${3:$i:2}))
        [ $((got > want ? got - want : want - got)) -le 40 ] || return 1
    done
}
shell_shows_colour() {
    shell_screenshot || return 1
    shell_colour_is $((SCREEN_W / 4)) $((SCREEN_H / 2)) "$1" && shell_colour_is $((SCREEN_W * 3 / 4)) $((SCREEN_H / 2)) "$1"
}

# Desktops keep pictures by file name: MyWallpaper.bmp comes back for every JPEG, and a bitmap
# edited since it was last applied keeps its name too. A JPEG and a bitmap, each rewritten with a
# new colour before its turn, are applied in turn, a few seconds apart as a user would: each time
# the desktop must come to show the new colour. The list holds *.bmp before *.jpg, so the bitmap
# is row 0 and the JPEG row 1.
shell_check_alternation() {
    local name="$1" i colour kind row
    local colours=(FF0000 00C000 0000FF FFFF00 FF00FF 00FFFF)
    stop_pid "$app_pid"
    rm -f "$WINDIR"/*.jpg "$WINDIR"/*.bmp
    convert -size "${SCREEN_W}x${SCREEN_H}" xc:'#808080' BMP3:"$WINDIR/Still.bmp"
    convert -size "${SCREEN_W}x${SCREEN_H}" xc:'#808080' -quality 95 "$WINDIR/Photo.jpg"
    shell_start_app
    for i in "${!colours[@]}"; do
        colour="${colours[$i]}"
        if [ $((i % 2)) -eq 0 ]; then
            kind=JPEG row=1
            convert -size "${SCREEN_W}x${SCREEN_H}" xc:"#$colour" -quality 95 "$WINDIR/Photo.jpg"
        else
            kind=bitmap row=0
            convert -size "${SCREEN_W}x${SCREEN_H}" xc:"#$colour" BMP3:"$WINDIR/Still.bmp"
        fi
        shell_apply "$row"
        shell_hide_app
        if ! wait_for_quiet 20 shell_shows_colour "$colour"; then
            cp "$work/shot.png" "${VELMORA_SHOT_DIR:-/tmp}/velmora-alternation-fail-$$.png" 2>/dev/null || true
            fail "$name: change $((i + 1)), a $kind of #$colour, shows $(pixel $((SCREEN_W / 4)) $((SCREEN_H / 2)))"
        fi
        sleep 3 # a user's pace: the desktop has long finished with the previous picture
        shell_show_app
    done
}

# Each style on two monitors looks as on the bare root: Center and Stretch per monitor, and Tile
# repeating the picture at its own size from each monitor's top-left corner. The monitors are read
# as the desktop left them (GNOME sets each output to its preferred mode). Points away from
# panels; for the picture of shell_picture, after shell_start_app.
shell_monitor() { # INDEX: sets MX MY MW MH from RandR
    local line
    line="$(xrandr --listmonitors | sed -n "s/^ *$1: [^ ]* \([0-9]*\)\/[0-9]*x\([0-9]*\)\/[0-9]*+\([0-9]*\)+\([0-9]*\).*/\1 \2 \3 \4/p")"
    read -r MW MH MX MY <<<"$line"
}
shell_two_monitor_points() {
    local index
    for index in 0 1; do
        shell_monitor "$index"
        local cx=$((MX + MW / 2)) cy=$((MY + MH / 2)) x=$((MX + 50)) y=$((MY + 50))
        case "$1" in
        Center) echo $((cx - 50)):$cy:red $((cx + 50)):$cy:blue $x:$cy:other ;;
        # 10 pixels in from the tile's edges, so that a repeat shifted by most amounts shows the
        # other colour (a 160-pixel shift maps 50 and 150 onto the same colours again).
        Tile) echo $((MX + 10)):$((MY + 110)):red $((MX + 110)):$((MY + 110)):blue $((MX + 210)):$((MY + 210)):red \
            $((MX + 10)):$((MY + MH - 150)):red $((MX + 190)):$((MY + 190)):blue ;;
        Stretch) echo $x:$y:red $((MX + MW / 4)):$((MY + MH / 4)):red $((MX + MW - 50)):$((MY + MH - 150)):blue ;;
        esac
    done
}
shell_two_monitors_show() {
    shell_screenshot || return 1
    local point x y want out=""
    for point in $(shell_two_monitor_points "$1"); do
        IFS=: read -r x y want <<<"$point"
        out+=" ($x,$y) $(shell_colour "$x" "$y")/$want"
        [ "$(shell_colour "$x" "$y")" = "$want" ] || { last_seen="$out"; return 1; }
    done
}
shell_check_two_monitors() {
    local name="$1" index
    local styles=(Center Tile Stretch)
    shell_picture Halves
    shell_start_app
    for index in 0 1 2; do
        shell_set_style "$index"
        shell_apply
        shell_hide_app
        if ! wait_for_quiet 30 shell_two_monitors_show "${styles[$index]}"; then
            cp "$work/shot.png" "${VELMORA_SHOT_DIR:-/tmp}/velmora-two-monitors-fail-$$.png" 2>/dev/null || true
            fail "$name on two monitors, ${styles[$index]}:$last_seen"
        fi
        shell_show_app
    done
}
