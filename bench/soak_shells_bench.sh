#!/usr/bin/env bash
# Hours of changes on real desktop shells, compressed: CHANGES wallpaper changes (default 1,000)
# in one process through the program's own applier (bench_soak), alternating a JPEG and a bitmap
# and cycling through the three styles, on XFCE, MATE and KDE Plasma, each on its private display
# and buses (tests/shells). Prints, before the first change, after the first tenth and after the
# last: the X server's and the desktop process's resident memory and the X server's clients;
# after the last also the files handed to the desktop (its folder under the data home).
# Target: each memory grows by at most 1 MiB and the clients by at most 1 after the first tenth,
# and the desktop's folder holds at most the picture it shows and the one before; exits 1 when
# one misses, 2 when a desktop cannot be measured.
#
#   bench/soak_shells_bench.sh BUILD_DIR [CHANGES] [DESKTOP...]   (xfce mate kde; default all)
set -euo pipefail

root="$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)"
build="$(readlink -f "${1:?usage: $0 BUILD_DIR [CHANGES] [DESKTOP...]}")"
shift
changes="${1:-1000}"
[ $# -gt 0 ] && shift
desktops=("$@")
[ ${#desktops[@]} -gt 0 ] || desktops=(xfce mate kde)
soak="$build/bench/bench_soak"
program="$build/src/app/velmora"
for tool in "$soak" "$program"; do
    [ -x "$tool" ] || { echo "not built: $tool" >&2; exit 2; }
done

# One desktop in a child shell of its own: a fresh display, buses and cleanup. Prints the three
# checkpoint lines of bench_soak.
soak_one() {
    local desktop="$1"
    (
        # shellcheck source=../tests/shells/lib.sh
        source "$root/tests/shells/lib.sh"
        # shellcheck source=../tests/shells/desktops.sh
        source "$root/tests/shells/desktops.sh"
        export VELMORA_REQUIRE_TOOLS=1 # a missing desktop is an error here, not a skip
        shell_begin "$program"
        case "$desktop" in
        xfce) start_xfce ;;
        mate) start_mate ;;
        kde) start_kde ;;
        *) echo "unknown desktop: $desktop" >&2; exit 2 ;;
        esac
        convert -size 640x480 -seed 3 plasma:fractal -quality 90 "$work/photo.jpg"
        convert -size 800x600 -seed 5 plasma:fractal -type TrueColor BMP3:"$work/picture.bmp"
        "$soak" "$changes" "$VELMORA_XVFB_PID:$desktop_pid" "$work/photo.jpg" "$work/picture.bmp"
        shell_alive "$desktop_pid" || { echo "$desktop ended during the soak" >&2; exit 1; }
        find "$XDG_DATA_HOME/velmora/desktops" -mindepth 2 2>/dev/null | wc -l
    )
}

mib() { awk -v k="$1" 'BEGIN { printf "%.2f", k / 1024 }'; }
status=0
echo "soak: $changes changes on each desktop, JPEG 640 x 480 and BMP 800 x 600, center/tile/stretch, Xvfb 1280 x 800"
printf '%-8s %-26s %12s %12s %12s  %s\n' desktop "" "0 changes" "first tenth" "all" verdict
for desktop in "${desktops[@]}"; do
    if ! out="$(soak_one "$desktop" 2>"/tmp/velmora-soak-$desktop.log")" || [ "$(wc -l <<<"$out")" -lt 4 ]; then
        printf '%-8s FAILED to measure (see /tmp/velmora-soak-%s.log)\n' "$desktop" "$desktop"
        status=2
        continue
    fi
    # Lines: changes self_peak self_rss x_rss x_peak seconds x_clients desktop_rss (KiB).
    read -r _ _ _ x0 _ _ c0 d0 < <(sed -n 1p <<<"$out")
    read -r _ _ _ x1 _ _ c1 d1 < <(sed -n 2p <<<"$out")
    read -r _ _ _ x2 _ t2 c2 d2 < <(sed -n 3p <<<"$out")
    row() { # row WHAT BEFORE FIRST LAST LIMIT SHOW
        local verdict=PASS
        (($4 - $3 > $5)) && { verdict=FAIL; [ "$status" = 2 ] || status=1; }
        printf '%-8s %-26s %12s %12s %12s  %s\n' "$desktop" "$1" "$($6 "$2")" "$($6 "$3")" "$($6 "$4")" "$verdict"
    }
    same() { echo "$1"; }
    row "X server MiB" "$x0" "$x1" "$x2" 1024 mib
    row "desktop process MiB" "$d0" "$d1" "$d2" 1024 mib
    row "X clients" "$c0" "$c1" "$c2" 1 same
    files="$(sed -n 4p <<<"$out")"
    row "files handed to the desktop" 0 0 "$files" 2 same
    awk -v d="$desktop" -v t="$t2" -v n="$changes" 'BEGIN { printf "%-8s %.1f ms per change\n", d, t * 1000 / n }'
done
exit "$status"
