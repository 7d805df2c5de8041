#!/usr/bin/env bash
# Times one centred wallpaper change of a 6000 x 4000 JPEG on a private 1920 x 1080 x 24 Xvfb:
# our program (JPEG -> MyWallpaper.bmp -> root window) beside plain decoding with djpeg and the
# usual root setters. Prints CPU time (user + sys, median of the runs), peak resident memory
# (largest of the runs) and the CPU ratios to djpeg, then checks the targets:
#   our CPU <= 1.1 x djpeg, below every peer, peak memory <= 40 MiB, and the root window shows a
#   pixmap afterwards. Exits 1 when a target is missed.
#
#   bench/wallpaper_bench.sh BUILD_DIR|PATH_TO_bench_set_wallpaper [PICTURE.jpg]
# RUNS (default 5) sets the number of runs per tool.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"

bench_target bench_set_wallpaper "$@"
ours=$(realpath "$ours")
runs=${RUNS:-5}
bench_require "$timer" Xvfb djpeg bc xprop

bench_work wallpaper-bench
bench_picture "${2:-}"
picture=$(realpath "$picture")

# Everything the programs write stays in the work folder.
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config WINDIR=$work/windows
export VELMORA_DESKTOP=x11
unset WAYLAND_DISPLAY XDG_CURRENT_DESKTOP
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$WINDIR"

# -noreset (velmora_start_xvfb's): the root pixmap must survive each setter's exit.
velmora_start_xvfb 1920x1080x24 || exit 2

# measure NAME COMMAND...: sets cpu[NAME] (seconds) and rss[NAME] (KiB).
declare -A cpu rss
names=()
measure() {
    local name=$1
    shift
    if ! command -v "$1" >/dev/null; then
        echo "skipping $name: $1 is not installed"
        return
    fi
    bench_sample "$name" "$@"
    cpu[$name]=$(printf '%s\n' "${samples[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    rss[$name]=$peak
    names+=("$name")
}

measure velmora "$ours" "$picture" center
root_pixmap=$(xprop -root _XROOTPMAP_ID 2>/dev/null || true)
measure djpeg djpeg -bmp -outfile /dev/null "$picture"
measure hsetroot hsetroot -center "$picture"
measure xwallpaper xwallpaper --center "$picture"
measure feh feh --no-fehbg --bg-center "$picture"

echo
echo "6000 x 4000 JPEG centred on 1920 x 1080 x 24, $runs runs each (CPU: median user+sys, memory: peak RSS)"
printf '%-12s %10s %12s %10s\n' tool "CPU s" "peak MiB" "CPU/djpeg"
for name in "${names[@]}"; do
    printf '%-12s %10.3f %12.1f %10.2f\n' "$name" "${cpu[$name]}" "$(echo "${rss[$name]} / 1024" | bc -l)" \
        "$(echo "${cpu[$name]} / ${cpu[djpeg]}" | bc -l)"
done
echo "root after our change: ${root_pixmap:-none}"

echo
status=0
check() { # check DESCRIPTION CONDITION
    if [[ $(echo "$2" | bc -l) == 1 ]]; then echo "PASS  $1"; else echo "FAIL  $1"; status=1; fi
}
check "CPU <= 1.1 x djpeg" "${cpu[velmora]} <= 1.1 * ${cpu[djpeg]}"
for peer in hsetroot xwallpaper feh; do
    [[ -n ${cpu[$peer]:-} ]] && check "CPU below $peer" "${cpu[velmora]} < ${cpu[$peer]}"
done
check "peak memory <= 40 MiB" "${rss[velmora]} <= 40 * 1024"
# The applier does not examine the desktop's answer; a change that never reached the root window
# would time nothing.
if [[ $root_pixmap == *"pixmap id"* && -s $WINDIR/MyWallpaper.bmp ]]; then
    echo "PASS  the change reached the root window"
else
    echo "FAIL  the change did not reach the root window"
    status=1
fi
exit $status
