#!/usr/bin/env bash
# Start-up time of the program, from launch until its main window is mapped (the scan of the
# Windows directory runs before the window is shown, so it is inside the figure), with an empty
# Windows directory and with PICTURES pictures in it (empty files, half *.bmp, half *.jpg), on a
# private Xvfb. The map is waited for, not polled (bench_startup_probe), so the figures are in
# milliseconds to the clock's resolution; the CPU time of the program's threads up to the map is
# printed beside the wall clock. The floor is `find DIR -maxdepth 1 -iname '*.bmp'` plus the same
# for '*.jpg' over the full folder, timed the same way. Each figure is the best of RUNS.
# Target: full <= empty + 1.2 x floor (wall clock); exits 1 when it is missed, 2 when it cannot
# measure.
#
#   bench/startup_bench.sh BUILD_DIR|PATH_TO_velmora [PICTURES] [RUNS]
# (PICTURES defaults to 100000, RUNS to 5; BUILD_DIR/bench/bench_startup_probe must be built.)
# With a few thousand pictures the floor is smaller than the start-up's own jitter on a busy
# machine; the target is meant for the default count.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"

if [[ $# -lt 1 || $# -gt 3 ]]; then
    echo "usage: $0 BUILD_DIR|PATH_TO_velmora [PICTURES] [RUNS]" >&2
    exit 2
fi
if [[ -d $1 ]]; then
    build=$1
    exe=$build/src/app/velmora
else
    exe=$1
    build=$(dirname "$exe")/../..
fi
probe=$build/bench/bench_startup_probe
pictures=${2:-100000}
runs=${3:-5}
[[ -x $exe ]] || { echo "no velmora at $exe (build the target first)" >&2; exit 2; }
[[ -x $probe ]] || { echo "no bench_startup_probe at $probe (build the target first)" >&2; exit 2; }
bench_require Xvfb find awk

bench_work bench-startup
velmora_start_xvfb 1280x1024x24 || exit 2

mkdir -p "$work/bin" "$work/home" "$work/data" "$work/config" "$work/run" "$work/empty" "$work/full"
chmod 700 "$work/run"
cp "$exe" "$work/bin/velmora"
half=$((pictures / 2))
(cd "$work/full" && seq -f 'picture%06g.bmp' 1 "$half" | xargs -r touch &&
    seq -f 'photo%06g.jpg' 1 "$((pictures - half))" | xargs -r touch)

export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config \
    XDG_RUNTIME_DIR=$work/run VELMORA_DESKTOP=x11
unset QT_QPA_PLATFORM WAYLAND_DISPLAY XDG_CURRENT_DESKTOP

# startup DIR: "wall_ms cpu_ms" from launch to the mapped main window with DIR as the Windows
# directory.
startup() {
    WINDIR=$1 "$probe" Velmora "$work/bin/velmora" 2>"$work/err" || {
        echo "the program did not start:" >&2
        cat "$work/err" >&2
        exit 2
    }
}

# finds DIR: "wall_ms cpu_ms" of the two find passes over DIR.
finds() {
    local w1 c1 w2 c2
    read -r w1 c1 < <("$probe" --run find "$1" -maxdepth 1 -iname '*.bmp')
    read -r w2 c2 < <("$probe" --run find "$1" -maxdepth 1 -iname '*.jpg')
    awk -v a="$w1" -v b="$w2" -v c="$c1" -v d="$c2" 'BEGIN { printf "%.3f %.3f\n", a + b, c + d }'
}

# record NAME "WALL CPU": keeps the smallest wall-clock and CPU figure of each name. The runs
# alternate between the measurements so that a burst of load elsewhere on the machine does not
# land on one of them only.
declare -A wall=() cpu=()
smaller() { [[ -z $1 ]] || awk -v a="$2" -v b="$1" 'BEGIN { exit !(a < b) }'; }
record() {
    local name=$1 w c
    read -r w c <<<"$2"
    if smaller "${wall[$name]:-}" "$w"; then wall[$name]=$w; fi
    if smaller "${cpu[$name]:-}" "$c"; then cpu[$name]=$c; fi
}
finds "$work/full" >/dev/null # the folder's entries in the cache for everyone
for ((i = 0; i < runs; i++)); do
    record empty "$(startup "$work/empty")"
    record full "$(startup "$work/full")"
    record find "$(finds "$work/full")"
done

limit=$(awk -v e="${wall[empty]}" -v f="${wall[find]}" 'BEGIN { printf "%.3f", e + 1.2 * f }')
printf 'best of %d runs, %d pictures (%d *.bmp, %d *.jpg)\n' "$runs" "$pictures" "$half" "$((pictures - half))"
printf '%-42s %10s %10s\n' '' wall_ms cpu_ms
row() { printf '%-42s %10.3f %10.3f\n' "$1" "$2" "$3"; }
row 'start-up, empty Windows directory' "${wall[empty]}" "${cpu[empty]}"
row "start-up, $pictures pictures" "${wall[full]}" "${cpu[full]}"
row 'scan (full - empty)' "$(awk -v a="${wall[full]}" -v b="${wall[empty]}" 'BEGIN { print a - b }')" \
    "$(awk -v a="${cpu[full]}" -v b="${cpu[empty]}" 'BEGIN { print a - b }')"
row "floor: find -iname '*.bmp' + '*.jpg'" "${wall[find]}" "${cpu[find]}"
printf 'scan / floor: wall %.2f, cpu %.2f (limit 1.20)\n' \
    "$(awk -v a="${wall[full]}" -v b="${wall[empty]}" -v f="${wall[find]}" 'BEGIN { print (a - b) / f }')" \
    "$(awk -v a="${cpu[full]}" -v b="${cpu[empty]}" -v f="${cpu[find]}" 'BEGIN { print (a - b) / f }')"
printf 'target: full <= empty + 1.2 x floor = %.3f ms (wall clock)\n' "$limit"
if awk -v a="${wall[full]}" -v l="$limit" 'BEGIN { exit !(a > l) }'; then
    echo "FAIL: start-up with $pictures pictures above empty + 1.2 x find"
    exit 1
fi
echo "OK"
