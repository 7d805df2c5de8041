#!/usr/bin/env bash
# Times the JPEG to 32-bit BMP conversion of 6000 x 4000 pictures against `djpeg -bmp` on the
# same file: a plain photo, the same photo tagged to be turned a quarter (Exif orientation 6, so
# the wallpaper is written 4000 x 6000) and the photo stored as CMYK; and a 16 x 16 picture whose
# header holds 17000 APP1 blocks (1.1 GB, sparse). CPU time (user + sys, median of the runs) and
# peak resident memory (largest of the runs). Checks the targets for every picture: peak memory
# < 40 MiB, and for the photos our CPU <= 1.1 x djpeg.
#
#   bench/jpeg_bench.sh BUILD_DIR|PATH_TO_jpeg_convert [PICTURE.jpg]
# RUNS (default 5) sets the number of runs per tool.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"

bench_target jpeg_convert "$@"
runs=${RUNS:-5}
bench_require "$timer" djpeg bc

bench_work jpeg-bench
bench_picture "${2:-}"
bench_exif_rotated "$picture" "$work/rotated.jpg"
bench_cmyk "$picture" "$work/cmyk.jpg"
echo "making a 16 x 16 JPEG with 17000 APP1 blocks (1.1 GB, sparse)..."
bench_app1_flood "$work/app1-flood.jpg"

# Runs a command RUNS times; prints "median_cpu_seconds peak_kib".
measure() {
    bench_sample "$@"
    echo "$(printf '%s\n' "${samples[@]}" | bench_median) $peak"
}

status=0
printf '%-22s %10s %8s %10s %10s\n' picture tool cpu_s peak_MiB cpu_ratio
for entry in "photo:$picture" "exif-rotated:$work/rotated.jpg" "cmyk:$work/cmyk.jpg" "app1-flood:$work/app1-flood.jpg"; do
    name=${entry%%:*}
    file=${entry#*:}
    read -r ours_cpu ours_kib < <(measure velmora "$ours" "$file" "$work/ours.bmp" 32)
    read -r djpeg_cpu djpeg_kib < <(measure djpeg sh -c 'exec djpeg -bmp -outfile "$1" "$2"' sh "$work/djpeg.bmp" "$file")
    ratio=$(echo "$ours_cpu / $djpeg_cpu" | bc -l)
    printf '%-22s %10s %8.3f %10.1f %10.3f\n' "$name" velmora "$ours_cpu" "$(echo "$ours_kib / 1024" | bc -l)" "$ratio"
    printf '%-22s %10s %8.3f %10.1f\n' "" 'djpeg -bmp' "$djpeg_cpu" "$(echo "$djpeg_kib / 1024" | bc -l)"
    # Both read the flood's 1.1 GB; only the memory it must not cost is checked there.
    if [[ $name != app1-flood ]] && (($(echo "$ratio > 1.10" | bc -l))); then
        echo "FAIL: $name: CPU above 1.1 x djpeg"
        status=1
    fi
    if ((ours_kib >= 40 * 1024)); then echo "FAIL: $name: peak memory not below 40 MiB"; status=1; fi
done
((status == 0)) && echo "OK"
exit $status
