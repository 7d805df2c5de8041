#!/usr/bin/env bash
# Times the preview, from the selection to the painted panel, on the real main window under Qt's
# offscreen platform, beside `djpeg -bmp` decoding the same file to /dev/null, for:
#   photo         a 6000 x 4000 JPEG          wall <= 0.3 x djpeg, peak < 100 MiB
#   exif-rotated  the same, Exif orientation 6   CPU <= 1.1 x djpeg
#   cmyk          the same stored as CMYK        CPU <= 1.1 x djpeg
#   panorama      a 20000 x 15000 JPEG        wall < 1500 ms, peak < 250 MiB
#   app1-flood    a 16 x 16 JPEG whose header holds 17000 APP1 blocks (1.1 GB, sparse)
#                                             peak < 100 MiB
# and the load of a million-entry list file, <= 4 x `wc -l` on the same file. Prints the medians
# of wall-clock and CPU time, the ratios and our process's peak memory.
#
#   bench/preview_bench.sh BUILD_DIR|PATH_TO_preview_bench [PICTURE.jpg]
# RUNS (default 7) sets the number of runs per tool. The panorama is made by make_photo and the
# list file bench is listfile_bench, both beside preview_bench.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"

bench_target preview_bench "$@"
runs=${RUNS:-7}
bench_require "$timer" djpeg bc
tools=$(dirname "$ours")
for tool in make_photo listfile_bench; do
    [[ -x $tools/$tool ]] || { echo "no $tool at $tools (build the target first)" >&2; exit 2; }
done

bench_work preview-bench
bench_picture "${2:-}"
bench_exif_rotated "$picture" "$work/rotated.jpg"
bench_cmyk "$picture" "$work/cmyk.jpg"
echo "making a 20000 x 15000 JPEG..."
"$tools/make_photo" 20000 15000 "$work/panorama.jpg"
echo "making a 16 x 16 JPEG with 17000 APP1 blocks (1.1 GB, sparse)..."
bench_app1_flood "$work/app1-flood.jpg"
mkdir -p "$work/windows"

# preview FILE: our medians "wall_ms cpu_ms" over RUNS previews in one process, and its peak KiB.
preview() {
    WINDIR=$work/windows HOME=$work XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config \
        "$timer" -f '%M' -o "$work/peak.txt" "$ours" "$1" "$runs" >"$work/ours.txt"
    echo "$(cut -d' ' -f1 "$work/ours.txt" | bench_median) $(cut -d' ' -f2 "$work/ours.txt" | bench_median)" \
        "$(tail -n 1 "$work/peak.txt")"
}

# djpeg_medians FILE: medians "wall_ms cpu_ms" over RUNS processes, CPU (user + sys) from time(1).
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
fail() {
    echo "FAIL: $*"
    status=1
}
above() { (($(echo "$1 > $2" | bc -l))); }

printf 'median of %d runs\n' "$runs"
printf '%-13s %-24s %9s %9s %9s %10s %10s\n' picture tool wall_ms cpu_ms peak_MiB wall_ratio cpu_ratio
for entry in "photo:$picture" "exif-rotated:$work/rotated.jpg" "cmyk:$work/cmyk.jpg" "panorama:$work/panorama.jpg" \
    "app1-flood:$work/app1-flood.jpg"; do
    name=${entry%%:*}
    file=${entry#*:}
    read -r ours_wall ours_cpu ours_kib < <(preview "$file")
    read -r djpeg_wall djpeg_cpu < <(djpeg_medians "$file")
    wall_ratio=$(echo "$ours_wall / $djpeg_wall" | bc -l)
    cpu_ratio=$(echo "$ours_cpu / $djpeg_cpu" | bc -l)
    peak_mib=$(echo "$ours_kib / 1024" | bc -l)
    printf '%-13s %-24s %9.1f %9.1f %9.1f %10.3f %10.3f\n' "$name" 'velmora select to shown' "$ours_wall" \
        "$ours_cpu" "$peak_mib" "$wall_ratio" "$cpu_ratio"
    printf '%-13s %-24s %9.1f %9.1f\n' "" 'djpeg -bmp > /dev/null' "$djpeg_wall" "$djpeg_cpu"
    case $name in
    photo)
        if above "$wall_ratio" 0.30; then fail "photo: wall above 0.3 x djpeg"; fi
        if above "$peak_mib" 100; then fail "photo: peak not below 100 MiB"; fi
        ;;
    exif-rotated | cmyk)
        if above "$cpu_ratio" 1.10; then fail "$name: CPU above 1.1 x djpeg"; fi
        ;;
    panorama)
        if above "$ours_wall" 1500; then fail "panorama: not shown within 1.5 s"; fi
        if above "$peak_mib" 250; then fail "panorama: peak not below 250 MiB"; fi
        ;;
    app1-flood)
        if above "$peak_mib" 100; then fail "app1-flood: peak not below 100 MiB"; fi
        ;;
    esac
done

"$tools/listfile_bench" | tee "$work/listfile.txt"
load_ratio=$(sed -n 's/.*loadListFile.*(\([0-9.]*\) x wc -l).*/\1/p' "$work/listfile.txt")
if [[ -z $load_ratio ]] || above "$load_ratio" 4; then fail "list file: load above 4 x wc -l"; fi

((status == 0)) && echo "OK"
exit $status
