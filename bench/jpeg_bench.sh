#!/usr/bin/env bash
# Times the JPEG to 32-bit BMP conversion of a 6000 x 4000 picture against `djpeg -bmp` on the
# same file: CPU time (user + sys, median of the runs) and peak resident memory (largest of the
# runs). Checks the targets: our CPU <= 1.1 x djpeg, peak memory < 40 MiB.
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

# Runs a command RUNS times; prints "median_cpu_seconds peak_kib".
measure() {
    bench_sample "$@"
    echo "$(printf '%s\n' "${samples[@]}" | bench_median) $peak"
}

read -r ours_cpu ours_kib < <(measure velmora "$ours" "$picture" "$work/ours.bmp" 32)
read -r djpeg_cpu djpeg_kib < <(measure djpeg sh -c 'exec djpeg -bmp -outfile "$1" "$2"' sh "$work/djpeg.bmp" "$picture")

ratio=$(echo "$ours_cpu / $djpeg_cpu" | bc -l)
printf '%-14s %8s %10s\n' tool cpu_s peak_MiB
printf '%-14s %8.3f %10.1f\n' velmora "$ours_cpu" "$(echo "$ours_kib / 1024" | bc -l)"
printf '%-14s %8.3f %10.1f\n' 'djpeg -bmp' "$djpeg_cpu" "$(echo "$djpeg_kib / 1024" | bc -l)"
printf 'cpu ratio to djpeg: %.3f (limit 1.10)\n' "$ratio"

status=0
if (($(echo "$ratio > 1.10" | bc -l))); then echo "FAIL: CPU above 1.1 x djpeg"; status=1; fi
if ((ours_kib >= 40 * 1024)); then echo "FAIL: peak memory not below 40 MiB"; status=1; fi
((status == 0)) && echo "OK"
exit $status
