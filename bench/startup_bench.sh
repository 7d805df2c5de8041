#!/usr/bin/env bash
# Start-up time of the program until its main window is mapped, with an empty Windows directory
# and with 100,000 pictures in it (empty files named *.bmp and *.jpg), each under a private Xvfb.
# Prints both times (best of several runs) and their ratio.
# Usage: bench/startup_bench.sh path/to/velmora [pictures] [runs]
set -euo pipefail

exe=${1:?usage: startup_bench.sh path/to/velmora [pictures] [runs]}
pictures=${2:-100000}
runs=${3:-3}
# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"

bench_work bench-startup
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    bench_cleanup
    wait 2>/dev/null || true
}
trap cleanup EXIT

velmora_start_xvfb 1280x1024x24

mkdir -p "$work/bin" "$work/home" "$work/data" "$work/config" "$work/run" "$work/empty" "$work/full"
chmod 700 "$work/run"
cp "$exe" "$work/bin/velmora"
half=$((pictures / 2))
(cd "$work/full" && seq -f 'picture%06g.bmp' 1 "$half" | xargs touch && seq -f 'photo%06g.jpg' 1 "$((pictures - half))" | xargs touch)

export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
    XDG_RUNTIME_DIR="$work/run" VELMORA_DESKTOP=x11
unset QT_QPA_PLATFORM

# Milliseconds from launch until the main window is mapped.
measure() {
    local windir=$1 start end
    start=$(date +%s%N)
    WINDIR="$windir" "$work/bin/velmora" >/dev/null 2>&1 &
    app_pid=$!
    timeout 300 xdotool search --sync --onlyvisible --name '^Velmora$' >/dev/null
    end=$(date +%s%N)
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=
    echo $(((end - start) / 1000000))
}

best() {
    local windir=$1 b= t
    for _ in $(seq "$runs"); do
        t=$(measure "$windir")
        if [ -z "$b" ] || [ "$t" -lt "$b" ]; then b=$t; fi
    done
    echo "$b"
}

empty_ms=$(best "$work/empty")
full_ms=$(best "$work/full")
echo "startup, empty Windows directory:        ${empty_ms} ms"
echo "startup, ${pictures} pictures in it:    ${full_ms} ms"
awk -v a="$full_ms" -v b="$empty_ms" 'BEGIN { if (b > 0) printf "ratio (full / empty):                    %.2f\n", a / b }'
