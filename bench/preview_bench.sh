#!/usr/bin/env bash
# Times the preview of a 6000 x 4000 JPEG, from the selection to the painted panel, on the real
# main window under Qt's offscreen platform, beside `djpeg -bmp` decoding the same file to
# /dev/null. Prints the medians of wall-clock and CPU time and the ratios; the target is
# ours <= 1.3 x djpeg (wall clock).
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

# Ours: one process, RUNS previews of the same entry; each line is "wall_ms cpu_ms".
mkdir -p "$work/windows"
WINDIR=$work/windows HOME=$work XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config \
    "$ours" "$picture" "$runs" >"$work/ours.txt"
ours_wall=$(cut -d' ' -f1 "$work/ours.txt" | bench_median)
ours_cpu=$(cut -d' ' -f2 "$work/ours.txt" | bench_median)

# djpeg: RUNS processes, wall clock around each, CPU (user + sys) from time(1).
: >"$work/djpeg.txt"
for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    line=$("$timer" -f '%U %S' djpeg -bmp "$picture" 2>&1 >/dev/null | tail -n 1)
    end=$(date +%s%N)
    read -r user sys <<<"$line"
    echo "$(echo "($end - $start) / 1000000" | bc -l) $(echo "($user + $sys) * 1000" | bc -l)" >>"$work/djpeg.txt"
done
djpeg_wall=$(cut -d' ' -f1 "$work/djpeg.txt" | bench_median)
djpeg_cpu=$(cut -d' ' -f2 "$work/djpeg.txt" | bench_median)

wall_ratio=$(echo "$ours_wall / $djpeg_wall" | bc -l)
cpu_ratio=$(echo "$ours_cpu / $djpeg_cpu" | bc -l)
printf '%-26s %10s %10s\n' "median of $runs runs" wall_ms cpu_ms
printf '%-26s %10.1f %10.1f\n' 'velmora select to shown' "$ours_wall" "$ours_cpu"
printf '%-26s %10.1f %10.1f\n' 'djpeg -bmp > /dev/null' "$djpeg_wall" "$djpeg_cpu"
printf 'ratio to djpeg: wall %.3f, cpu %.3f (limit 1.30)\n' "$wall_ratio" "$cpu_ratio"

if (($(echo "$wall_ratio > 1.30" | bc -l))); then
    echo "FAIL: the preview takes more than 1.3 x djpeg"
    exit 1
fi
echo "OK"
