#!/bin/bash
# For each desktop shell: the time from a click on "Start Auto Change" in the running program
# (JPEG conversion, registry values, desktop call) until the desktop shows the picture, beside the
# time the desktop's own tool (gsettings set, xfconf-query) takes to show a bitmap of the same size,
# in the same session. Both are read by polling screenshots of the root every 50 ms, at a point
# the program's window does not cover. The JPEG conversion alone (jpeg_convert) is measured separately, and the target is
#     ours <= 1.0 x tool + conversion     (medians of ROUNDS changes each)
# Prints a table; exits 1 when a desktop misses the target, 2 when something needed is missing.
#
#   bench/desktops_bench.sh BUILD_DIR [DESKTOP...]   (xfce mate cinnamon gnome; default all)
# ROUNDS (default 7) sets the number of changes of each kind.
set -euo pipefail

root="$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)"
build="$(readlink -f "${1:?usage: $0 BUILD_DIR [DESKTOP...]}")"
shift
desktops=("$@")
[ ${#desktops[@]} -gt 0 ] || desktops=(xfce mate cinnamon gnome)
rounds="${ROUNDS:-7}"
program="$build/src/app/velmora"
jpeg_convert="$build/bench/jpeg_convert"
for tool in "$program" "$jpeg_convert"; do
    [ -x "$tool" ] || { echo "not built: $tool (cmake --build $build --target $(basename "$tool"))" >&2; exit 2; }
done

now_ms() { date +%s%3N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# One desktop in a child shell of its own, so that each gets a fresh display, buses and cleanup.
# Prints "desktop ours_ms tool_ms"; the conversion is measured once outside.
bench_one() {
    local desktop="$1"
    (
        # shellcheck source=../tests/shells/lib.sh
        source "$root/tests/shells/lib.sh"
        # shellcheck source=../tests/shells/gnome.sh
        source "$root/tests/shells/gnome.sh"
        # shellcheck source=../tests/shells/desktops.sh
        source "$root/tests/shells/desktops.sh"
        export VELMORA_REQUIRE_TOOLS=1 # a missing desktop is an error here, not a skip
        shell_begin "$program"
        case "$desktop" in
        xfce) start_xfce ;;
        mate) start_mate ;;
        cinnamon) start_cinnamon ;;
        gnome) start_gnome_x11 ;;
        *) echo "unknown desktop: $desktop" >&2; exit 2 ;;
        esac

        # Full-screen solid pictures: ours red, the tool's alternately blue and green.
        convert -size "${SCREEN_W}x${SCREEN_H}" xc:'#FF0000' -quality 95 "$WINDIR/red.jpg"
        convert -size "${SCREEN_W}x${SCREEN_H}" xc:'#0000FF' -quality 95 "$work/blue.jpg"
        convert -size "${SCREEN_W}x${SCREEN_H}" xc:'#00FF00' -quality 95 "$work/green.jpg"
        "$jpeg_convert" "$work/blue.jpg" "$work/blue.bmp"
        "$jpeg_convert" "$work/green.jpg" "$work/green.bmp"
        # Near the right edge, half-way down: no window manager here puts the program's window
        # there, and no panel covers it (Cinnamon's runs along the bottom, GNOME's along the top).
        local px=$((SCREEN_W - 40)) py=$((SCREEN_H / 2))
        # True when the screen at (px, py) is RRGGBB, give or take what JPEG makes of it.
        centre_is() {
            local c
            c="$(timeout 10 import -window root -crop "1x1+$px+$py" +repage \
                -depth 8 txt:- 2>/dev/null | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | head -n 1)"
            [ -n "$c" ] || return 1
            local i
            for i in 0 2 4; do
                local got=$((16#${c:$i:2})) want=$((16#${1:$i:2}))
                [ $((got > want ? got - want : want - got)) -le 24 ] || return 1
            done
        }
        # Milliseconds from START until the screen at (px, py) is COLOUR (RRGGBB), polling every 50 ms.
        shown_after() {
            local start="$1" colour="$2" deadline=$((SECONDS + 30))
            until centre_is "$colour"; do
                [ "$SECONDS" -lt "$deadline" ] || { echo "the desktop did not show #$colour" >&2; exit 1; }
                sleep 0.05
            done
            echo $(($(now_ms) - start))
        }
        tool_set() {
            case "$desktop" in
            xfce)
                # The backdrop of each monitor on the workspace shown, as xfdesktop's settings
                # dialog writes it (xfdesktop 4.20 writes none of them itself).
                local monitor backdrop
                for monitor in $(xrandr --listmonitors | sed -n 's/^ *[0-9]*: [+*]*\([^ ]*\) .*/\1/p'); do
                    backdrop="/backdrop/screen0/monitor$monitor/workspace0"
                    xfconf-query -c xfce4-desktop -p "$backdrop/image-style" -n -t int -s 3
                    xfconf-query -c xfce4-desktop -p "$backdrop/last-image" -n -t string -s "$1"
                done
                ;;
            mate)
                gsettings set org.mate.background picture-options stretched
                gsettings set org.mate.background picture-filename "$1"
                ;;
            cinnamon)
                gsettings set org.cinnamon.desktop.background picture-options stretched
                gsettings set org.cinnamon.desktop.background picture-uri "file://$1"
                ;;
            gnome)
                gsettings set org.gnome.desktop.background picture-options stretched
                gsettings set org.gnome.desktop.background picture-uri "file://$1"
                gsettings set org.gnome.desktop.background picture-uri-dark "file://$1"
                ;;
            esac
        }
        shell_start_app
        click_in "$main_window" 460 31 # the picture, selected
        # CHButton3 at (8, 392), 201 x 33: each Start applies; each Stop applies nothing.
        xdotool mousemove --window "$main_window" 108 408
        ours=() tool=()
        local i start
        for ((i = 1; i <= rounds; i++)); do
            local other=blue colour=0000FF
            [ $((i % 2)) -eq 0 ] && other=green colour=00FF00
            # The tool first, so that our change always starts from another picture.
            start=$(now_ms)
            tool_set "$work/$other.bmp"
            tool+=("$(shown_after "$start" "$colour")") && [ -n "${tool[-1]}" ] || exit 1
            start=$(now_ms)
            xdotool click 1
            ours+=("$(shown_after "$start" FF0000)") && [ -n "${ours[-1]}" ] || exit 1
            sleep 0.3
            xdotool click 1
            shell_alive "$desktop_pid" || { echo "$desktop ended" >&2; exit 1; }
        done
        echo "$desktop $(printf '%s\n' "${ours[@]}" | median) $(printf '%s\n' "${tool[@]}" | median)"
    )
}

# The conversion of the same full-screen picture, alone.
conversion_ms() {
    local dir
    dir="$(mktemp -d)"
    convert -size 1280x800 xc:'#FF0000' -quality 95 "$dir/red.jpg"
    local times=() i start
    for ((i = 1; i <= rounds; i++)); do
        start=$(now_ms)
        "$jpeg_convert" "$dir/red.jpg" "$dir/out.bmp"
        times+=($(($(now_ms) - start)))
    done
    rm -rf "$dir"
    printf '%s\n' "${times[@]}" | median
}

conversion="$(conversion_ms)"
status=0
printf '%-10s %10s %10s %12s %10s  %s\n' desktop "ours ms" "tool ms" "conversion" "limit ms" verdict
for desktop in "${desktops[@]}"; do
    line="$(bench_one "$desktop" | tail -n 1)" || { printf '%-10s %s\n' "$desktop" "FAILED to measure"; status=1; continue; }
    read -r _ ours tool <<<"$line"
    limit="$(awk -v t="$tool" -v c="$conversion" 'BEGIN { printf "%d", 1.0 * t + c }')"
    verdict=ok
    [ "$ours" -le "$limit" ] || { verdict="MISSED"; status=1; }
    printf '%-10s %10s %10s %12s %10s  %s\n' "$desktop" "$ours" "$tool" "$conversion" "$limit" "$verdict"
done
exit "$status"
