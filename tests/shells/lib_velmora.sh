# shellcheck shell=bash
# shellcheck disable=SC2154 # main_window comes from e2e_start_app in tests/e2e/lib.sh
# Shared by the real-shell scripts of the desktops that take the wallpaper from us over D-Bus or
# IPC (test_plasma.sh, test_lxqt.sh, test_sway.sh, test_unsupported.sh): the test picture, colour
# classes of a screenshot, and the program driven as a user drives it on an X display. Source it
# after tests/e2e/lib.sh.

# The two-colour 200 x 100 picture: left half red, right half blue, as a JPEG in $WINDIR, so that
# every apply goes through MyWallpaper.bmp (whose name never changes: the desktop must load it
# afresh each time).
make_two_colour_picture() {
    convert -size 100x100 xc:'#FF0000' -size 100x100 xc:'#0000FF' +append -quality 95 "$WINDIR/TwoColour.jpg"
}

# The colour class of RRGGBB: red, blue or other (JPEG moves the colours a little).
colour_class() {
    local c="$1"
    [ -n "$c" ] || { echo none; return; }
    local r=$((16#${c:0:2})) g=$((16#${c:2:2})) b=$((16#${c:4:2}))
    if [ "$r" -ge 200 ] && [ "$g" -le 60 ] && [ "$b" -le 60 ]; then
        echo red
    elif [ "$b" -ge 200 ] && [ "$r" -le 60 ] && [ "$g" -le 60 ]; then
        echo blue
    else
        echo other
    fi
}

# expect_pixels STYLE X:Y:CLASS...: every point of the screenshot $work/shot.png has its class.
pixels_match() {
    local point x y want
    for point in "$@"; do
        IFS=: read -r x y want <<<"$point"
        [ "$(colour_class "$(pixel "$x" "$y")")" = "$want" ] || return 1
    done
}
describe_pixels() {
    local point x y want out=""
    for point in "$@"; do
        IFS=: read -r x y want <<<"$point"
        out+=" ($x,$y) wants $want, is $(pixel "$x" "$y");"
    done
    echo "$out"
}

# The points that tell the three styles apart on a 1280 x 800 screen: centred at (540, 350),
# tiled from the top-left corner (or, with "centred-tiles", from the centred picture, as Plasma
# tiles), stretched over the whole screen. Nothing below y 700, where a panel may be.
style_points() {
    case "$1" in
    center) echo 560:400:red 720:400:blue 640:340:other 640:460:other 520:400:other 760:400:other 20:20:other ;;
    tile)
        if [ "${2:-}" = centred-tiles ]; then
            echo 20:20:red 60:20:blue 160:400:red 260:400:blue 1100:100:blue 1160:650:red
        else
            echo 20:20:red 180:20:blue 220:120:red 380:180:blue 1020:680:red
        fi
        ;;
    stretch) echo 20:20:red 620:700:red 660:20:blue 1260:700:blue ;;
    esac
}

registry_file() { echo "$XDG_DATA_HOME/velmora/registry/HKEY_CURRENT_USER.reg"; }
registry_has() { tr -d '\r' <"$(registry_file)" 2>/dev/null | grep -Fqx -- "$1"; }

# The registry values each style writes ("WallpaperStyle", "TileWallpaper").
style_values() {
    case "$1" in
    center) echo 0 0 ;;
    tile) echo 0 1 ;;
    stretch) echo 2 0 ;;
    esac
}
style_index() {
    case "$1" in
    center) echo 0 ;;
    tile) echo 1 ;;
    stretch) echo 2 ;;
    esac
}

# ---- The program on an X display, through xdotool ----

# Picks STYLE in the options window: "Program Options", the style box, "Close".
x_choose_style() {
    local index i
    index="$(style_index "$1")"
    xdotool mousemove --window "$main_window" 200 368 click 1
    wait_for 20 "the options window" xdotool search --onlyvisible --name '^Options $'
    options_window="$(first_window --onlyvisible --name '^Options $')"
    # The style box at (32, 36): open its list, then pick by keys from the top.
    xdotool mousemove --window "$options_window" 84 46 sleep 0.3 click 1 sleep 0.5
    xdotool key Home
    for ((i = 0; i < index; i++)); do xdotool key Down; done
    xdotool key Return sleep 0.3
    # "Close" at (96, 136).
    xdotool mousemove --window "$options_window" 184 148 sleep 0.3 click 1
    wait_for 20 "the options window to close" is_not_viewable "$options_window"
}

# Selects the list's first entry and presses "Start Auto Change" (the immediate apply with the
# chosen style), then "Stop Auto Change" so that no timed change follows.
x_apply_first_picture() {
    xdotool mousemove --window "$main_window" 460 31 sleep 0.3 click 1
    xdotool mousemove --window "$main_window" 108 408 sleep 0.3 click 1
    sleep 0.5
    xdotool mousemove --window "$main_window" 108 408 sleep 0.3 click 1
}

# An error box is a second visible window with the program's title.
x_error_boxes() { xdotool search --onlyvisible --name '^Velmora$' | grep -cvx "$main_window" || true; }

# wait_for_quiet SECONDS COMMAND...: as wait_for, but returns 1 on time-out so that the caller
# can say what it saw.
wait_for_quiet() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.2
    done
}

registry_has_style() {
    local ws tw
    read -r ws tw <<<"$(style_values "$1")"
    registry_has "\"WallpaperStyle\"=\"$ws\"" && registry_has "\"TileWallpaper\"=\"$tw\""
}
