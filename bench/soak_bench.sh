#!/usr/bin/env bash
# The main job over and over: CHANGES wallpaper changes (default 10,000) in one process through
# the program's own applier, alternating a JPEG and a bitmap and cycling through the three
# display styles, on a private Xvfb. Prints the process's peak memory (VmHWM), the X server's
# resident memory (/proc/PID/status of the Xvfb started here) and its number of clients, retained
# ones included, before the first change, after the first tenth of the changes and after the last.
# Target: memory grows by at most 1 MiB and the clients by at most 1 after the first tenth; exits
# 1 when one does, 2 when it cannot measure.
#
# --stale first leaves on the root the property of a desktop that crashed (XFCE_DESKTOP_WINDOW
# naming a window that is gone), which must not keep the earlier pictures alive.
#
#   bench/soak_bench.sh [--stale] BUILD_DIR|PATH_TO_bench_soak [CHANGES]
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"

stale=0
[[ ${1:-} == --stale ]] && { stale=1; shift; }
if [[ $# -lt 1 || $# -gt 2 ]]; then
    echo "usage: $0 [--stale] BUILD_DIR|PATH_TO_bench_soak [CHANGES]" >&2
    exit 2
fi
bench_target bench_soak "$1"
changes=${2:-10000}
bench_require Xvfb convert awk xprop

# The registry and MyWallpaper.bmp are flushed to disk at every change; memory is measured here,
# so the work folder goes to memory where it can.
[[ -z ${TMPDIR:-} && -w /dev/shm ]] && export TMPDIR=/dev/shm
bench_work soak-bench
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config WINDIR=$work/windows
export VELMORA_DESKTOP=x11
unset WAYLAND_DISPLAY XDG_CURRENT_DESKTOP
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$WINDIR"

convert -size 640x480 -seed 3 plasma:fractal -quality 90 "$work/photo.jpg"
convert -size 800x600 -seed 5 plasma:fractal -type TrueColor BMP3:"$work/picture.bmp"

velmora_start_xvfb 1024x768x24 || exit 2
what="soak: $changes changes, JPEG 640 x 480 and BMP 800 x 600, center/tile/stretch, Xvfb 1024 x 768 x 24"
if ((stale)); then
    xprop -root -f XFCE_DESKTOP_WINDOW 32c -set XFCE_DESKTOP_WINDOW 4194301 || exit 2
    what+=", a crashed desktop's window named on the root"
fi
echo "$what"
"$ours" "$changes" "$VELMORA_XVFB_PID" "$work/photo.jpg" "$work/picture.bmp" >"$work/soak.txt" || {
    echo "the soak failed" >&2
    exit 2
}

# Lines: changes self_peak self_rss x_rss x_peak seconds (KiB) x_clients.
read -r _ _ _ x0 _ _ c0 < <(sed -n 1p "$work/soak.txt")
read -r n1 peak1 rss1 x1 _ t1 c1 < <(sed -n 2p "$work/soak.txt")
read -r n2 peak2 rss2 x2 _ t2 c2 < <(sed -n 3p "$work/soak.txt")
((c0 >= 0 && c1 >= 0 && c2 >= 0)) || {
    echo "cannot count the X server's clients (no resource extension)" >&2
    exit 2
}
mib() { awk -v k="$1" 'BEGIN { printf "%.2f", k / 1024 }'; }
printf '%-34s %12s %12s %12s\n' '' "0 changes" "$n1 changes" "$n2 changes"
printf '%-34s %12s %12s %12s\n' 'bench_soak peak (VmHWM) MiB' - "$(mib "$peak1")" "$(mib "$peak2")"
printf '%-34s %12s %12s %12s\n' 'bench_soak resident (VmRSS) MiB' - "$(mib "$rss1")" "$(mib "$rss2")"
printf '%-34s %12s %12s %12s\n' 'Xvfb resident (VmRSS) MiB' "$(mib "$x0")" "$(mib "$x1")" "$(mib "$x2")"
printf '%-34s %12s %12s %12s\n' 'X clients (retained included)' "$c0" "$c1" "$c2"
awk -v a="$t1" -v b="$t2" -v n="$n1" -v m="$n2" \
    'BEGIN { printf "time per change: %.2f ms over the first %d, %.2f ms over the rest\n", a * 1000 / n, n, (b - a) * 1000 / (m - n) }'

status=0
check() { # check WHAT GROWTH LIMIT UNIT
    local verdict=PASS
    (($2 > $3)) && verdict=FAIL status=1
    echo "$verdict  $1 grew by $4 after the first $n1 changes (limit $5)"
}
check "the process's peak memory" $((peak2 - peak1)) 1024 "$(mib $((peak2 - peak1))) MiB" "1 MiB"
check "the X server's memory" $((x2 - x1)) 1024 "$(mib $((x2 - x1))) MiB" "1 MiB"
check "the X server's clients" $((c2 - c1)) 1 "$((c2 - c1))" 1
exit $status
