#!/usr/bin/env bash
# Times the JPEG to 32-bit BMP conversion of a 6000 x 4000 picture against `djpeg -bmp` on the
# same file: CPU time (user + sys, median of the runs) and peak resident memory (largest of the
# runs). Checks the targets: our CPU <= 1.1 x djpeg, peak memory < 40 MiB.
#
#   bench/jpeg_bench.sh BUILD_DIR|PATH_TO_jpeg_convert [PICTURE.jpg]
# RUNS (default 5) sets the number of runs per tool.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
    echo "usage: $0 BUILD_DIR|PATH_TO_jpeg_convert [PICTURE.jpg]" >&2
    exit 2
fi
ours=$1
[[ -d $ours ]] && ours=$ours/bench/jpeg_convert
[[ -x $ours ]] || { echo "no jpeg_convert at $ours (build the target first)" >&2; exit 2; }
runs=${RUNS:-5}
timer=/usr/bin/time
for tool in "$timer" djpeg; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-jpeg-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

picture=${2:-}
if [[ -z $picture ]]; then
    command -v convert >/dev/null || { echo "missing: convert (ImageMagick)" >&2; exit 2; }
    picture=$work/picture.jpg
    echo "making a 6000 x 4000 JPEG..."
    convert -size 1500x1000 -seed 7 plasma:fractal -resize '6000x4000!' -seed 7 -attenuate 0.4 \
        +noise Gaussian -quality 90 "$picture"
fi

# Runs a command RUNS times; prints "median_cpu_seconds peak_kib".
measure() {
    local cpus=() peak=0 line
    for ((i = 0; i < runs; i++)); do
        line=$("$timer" -f '%U %S %M' "$@" 2>&1 >/dev/null | tail -n 1)
        read -r user sys kib <<<"$line"
        cpus+=("$(echo "$user + $sys" | bc -l)")
        ((kib > peak)) && peak=$kib
    done
    local median
    median=$(printf '%s\n' "${cpus[@]}" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}')
    echo "$median $peak"
}

read -r ours_cpu ours_kib < <(measure "$ours" "$picture" "$work/ours.bmp" 32)
read -r djpeg_cpu djpeg_kib < <(measure sh -c 'exec djpeg -bmp -outfile "$1" "$2"' sh "$work/djpeg.bmp" "$picture")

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
