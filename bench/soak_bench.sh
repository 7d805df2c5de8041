#!/usr/bin/env bash
# The main job over and over: CHANGES wallpaper changes (default 10,000) in one process through
# the program's own applier, alternating a JPEG and a bitmap and cycling through the three
# display styles, on a private Xvfb. Prints the process's peak memory (VmHWM) after the first
# thousand changes and after the last, and the X server's resident memory before the first change,
# after the first thousand and after the last (/proc/PID/status of the Xvfb started here).
# Target: neither grows by more than 1 MiB after the first thousand changes; exits 1 when one
# does, 2 when it cannot measure.
#
#   bench/soak_bench.sh BUILD_DIR|PATH_TO_bench_soak [CHANGES]
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"

if [[ $# -lt 1 || $# -gt 2 ]]; then
    echo "usage: $0 BUILD_DIR|PATH_TO_bench_soak [CHANGES]" >&2
    exit 2
fi
bench_target bench_soak "$1"
changes=${2:-10000}
bench_require Xvfb convert awk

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
echo "soak: $changes changes, JPEG 640 x 480 and BMP 800 x 600, center/tile/stretch, Xvfb 1024 x 768 x 24"
"$ours" "$changes" "$VELMORA_XVFB_PID" "$work/photo.jpg" "$work/picture.bmp" >"$work/soak.txt" || {
    echo "the soak failed" >&2
    exit 2
}

# Lines: changes self_peak self_rss x_rss x_peak seconds (KiB).
read -r _ _ _ x0 _ _ < <(sed -n 1p "$work/soak.txt")
read -r n1 peak1 rss1 x1 _ t1 < <(sed -n 2p "$work/soak.txt")
read -r n2 peak2 rss2 x2 _ t2 < <(sed -n 3p "$work/soak.txt")
mib() { awk -v k="$1" 'BEGIN { printf "%.2f", k / 1024 }'; }
printf '%-34s %12s %12s %12s\n' '' "0 changes" "$n1 changes" "$n2 changes"
printf '%-34s %12s %12s %12s\n' 'bench_soak peak (VmHWM) MiB' - "$(mib "$peak1")" "$(mib "$peak2")"
printf '%-34s %12s %12s %12s\n' 'bench_soak resident (VmRSS) MiB' - "$(mib "$rss1")" "$(mib "$rss2")"
printf '%-34s %12s %12s %12s\n' 'Xvfb resident (VmRSS) MiB' "$(mib "$x0")" "$(mib "$x1")" "$(mib "$x2")"
awk -v a="$t1" -v b="$t2" -v n="$n1" -v m="$n2" \
    'BEGIN { printf "time per change: %.2f ms over the first %d, %.2f ms over the rest\n", a * 1000 / n, n, (b - a) * 1000 / (m - n) }'

status=0
check() { # check WHAT GROWTH_KIB
    if (($2 > 1024)); then
        echo "FAIL  $1 grew by $(mib "$2") MiB after the first thousand changes (limit 1 MiB)"
        status=1
    else
        echo "PASS  $1 grew by $(mib "$2") MiB after the first thousand changes (limit 1 MiB)"
    fi
}
check "the process's peak memory" $((peak2 - peak1))
check "the X server's memory" $((x2 - x1))
exit $status
