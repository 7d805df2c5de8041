#!/usr/bin/env bash
# Times one centred wallpaper change of a 6000 x 4000 JPEG on a private 1920 x 1080 x 24 Xvfb:
# our program (JPEG -> MyWallpaper.bmp -> root window) beside plain decoding with djpeg and the
# usual root setters. Prints CPU time (user + sys, median of the runs), peak resident memory
# (largest of the runs) and the CPU ratios to djpeg, then checks the targets:
#   our CPU <= 1.1 x djpeg, below every peer, peak memory <= 40 MiB.
#
#   bench/wallpaper_bench.sh BUILD_DIR|PATH_TO_bench_set_wallpaper [PICTURE.jpg]
# RUNS (default 5) sets the number of runs per tool.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
    echo "usage: $0 BUILD_DIR|PATH_TO_bench_set_wallpaper [PICTURE.jpg]" >&2
    exit 2
fi
ours=$1
[[ -d $ours ]] && ours=$ours/bench/bench_set_wallpaper
if [[ ! -x $ours ]]; then
    echo "no bench_set_wallpaper at $ours (build the target first)" >&2
    exit 2
fi
ours=$(realpath "$ours")
runs=${RUNS:-5}
timer=/usr/bin/time
for tool in "$timer" Xvfb djpeg; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-wallpaper-bench.XXXXXX")
xvfb_pid=
cleanup() {
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

picture=${2:-}
if [[ -z $picture ]]; then
    command -v convert >/dev/null || { echo "missing: convert (ImageMagick)" >&2; exit 2; }
    picture=$work/picture.jpg
    echo "making a 6000 x 4000 JPEG..."
    # A smooth plasma enlarged and grained gives a photo-like amount of detail in seconds.
    convert -size 1500x1000 -seed 7 plasma:fractal -resize '6000x4000!' -seed 7 -attenuate 0.4 \
        +noise Gaussian -quality 90 "$picture"
fi
picture=$(realpath "$picture")

# Everything the programs write stays in the work folder.
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config WINDIR=$work/windows
export VELMORA_DESKTOP=x11
unset WAYLAND_DISPLAY XDG_CURRENT_DESKTOP
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$WINDIR"

# -noreset: the root pixmap must survive each setter's exit; -displayfd picks a free display.
Xvfb -displayfd 5 -noreset -nolisten tcp -screen 0 1920x1080x24 5>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [[ -s $work/display ]] && break
    sleep 0.1
done
[[ -s $work/display ]] || { echo "Xvfb did not start" >&2; exit 2; }
export DISPLAY=:$(head -n1 "$work/display")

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
    local samples=() peak=0 i user sys kib
    for ((i = 0; i < runs; i++)); do
        if ! "$timer" -f '%U %S %M' -o "$work/time" "$@" >/dev/null 2>"$work/err"; then
            echo "$name failed:" >&2
            cat "$work/err" >&2
            exit 1
        fi
        read -r user sys kib <"$work/time"
        samples+=("$(echo "$user + $sys" | bc -l)")
        ((kib > peak)) && peak=$kib
    done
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
[[ -n $root_pixmap ]] && echo "root after our change: $root_pixmap"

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
exit $status
