#!/usr/bin/env bash
# Times the preview of 6000 x 4000 JPEGs, from the selection to the painted panel, on the real
# main window under Qt's offscreen platform, beside `djpeg -bmp` decoding the same file to
# /dev/null: a plain photo, the same photo tagged to be turned a quarter (Exif orientation 6)
# and the photo stored as CMYK. Prints the medians of wall-clock and CPU time, the ratios and
# the peak memory of our process. Targets: the plain photo <= 1.3 x djpeg (wall clock), the
# turned and the CMYK one <= 1.1 x djpeg's CPU.
#
#   bench/preview_bench.sh BUILD_DIR|PATH_TO_preview_bench [PICTURE.jpg]
# RUNS (default 7) sets the number of runs per tool.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"

bench_target preview_bench "$@"
runs=${RUNS:-7}
bench_require "$timer" djpeg bc

bench_work preview-bench
bench_picture "${2:-}"
bench_exif_rotated "$picture" "$work/rotated.jpg"
bench_cmyk "$picture" "$work/cmyk.jpg"
mkdir -p "$work/windows"

# preview FILE: our medians "wall_ms cpu_ms peak_kib" over RUNS previews in one process.
preview() {
    WINDIR=$work/windows HOME=$work XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config \
        "$timer" -f '%M' -o "$work/peak.txt" "$ours" "$1" "$runs" >"$work/ours.txt"
    echo "$(cut -d' ' -f1 "$work/ours.txt" | bench_median) $(cut -d' ' -f2 "$work/ours.txt" | bench_median)" \
        "$(tail -n 1 "$work/peak.txt")"
}

# djpeg FILE: medians "wall_ms cpu_ms" over RUNS processes, CPU (user + sys) from time(1).
djpeg_medians() {
    : >"$work/djpeg.txt"
    local i start end line user sys
    for ((i = 0; i < runs; i++)); do
        start=$(date +%s%N)
        line=$("$timer" -f '%U %S' djpeg -bmp "$1" 2>&1 >/dev/null | tail -n 1)
        end=$(date +%s%N)
        read -r user sys <<<"$line"
        echo "$(echo "($end - $start) / 1000000" | bc -l) $(echo "($user + $sys) * 1000" | bc -l)" >>"$work/djpeg.txt"
    done
    echo "$(cut -d' ' -f1 "$work/djpeg.txt" | bench_median) $(cut -d' ' -f2 "$work/djpeg.txt" | bench_median)"
}

status=0
printf 'median of %d runs\n' "$runs"
printf '%-14s %-24s %9s %9s %9s %10s %10s\n' picture tool wall_ms cpu_ms peak_MiB wall_ratio cpu_ratio
# name:file:limit, the limit being "wall RATIO" or "cpu RATIO" beside djpeg.
for entry in "photo:$picture:wall 1.30" "exif-rotated:$work/rotated.jpg:cpu 1.10" "cmyk:$work/cmyk.jpg:cpu 1.10"; do
    IFS=: read -r name file limit <<<"$entry"
    read -r ours_wall ours_cpu ours_kib < <(preview "$file")
    read -r djpeg_wall djpeg_cpu < <(djpeg_medians "$file")
    wall_ratio=$(echo "$ours_wall / $djpeg_wall" | bc -l)
    cpu_ratio=$(echo "$ours_cpu / $djpeg_cpu" | bc -l)
    printf '%-14s %-24s %9.1f %9.1f %9.1f %10.3f %10.3f\n' "$name" 'velmora select to shown' "$ours_wall" \
        "$ours_cpu" "$(echo "$ours_kib / 1024" | bc -l)" "$wall_ratio" "$cpu_ratio"
    printf '%-14s %-24s %9.1f %9.1f\n' "" 'djpeg -bmp > /dev/null' "$djpeg_wall" "$djpeg_cpu"
    read -r kind most <<<"$limit"
    ratio=$wall_ratio
    [[ $kind == cpu ]] && ratio=$cpu_ratio
    if (($(echo "$ratio > $most" | bc -l))); then
        echo "FAIL: $name: $kind above $most x djpeg"
        status=1
    fi
done
((status == 0)) && echo "OK"
exit $status
