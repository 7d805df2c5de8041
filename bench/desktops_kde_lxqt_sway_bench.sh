#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# shellcheck disable=SC2317,SC2030,SC2031 # functions called through variables; each desktop runs in a subshell of its own on purpose
# Time from apply to visible on KDE Plasma, LXQt (pcmanfm-qt) and sway, beside each desktop's own
# tool on the same bitmap in the same run: plasma-apply-wallpaperimage, pcmanfm-qt
# --set-wallpaper, swaymsg output * bg. Each run alternates a red and a blue 1280 x 800 BMP and
# polls the screen's centre until the new colour shows. Prints the medians and the ratio; the
# target is at most 1.0 x the tool. Exits non-zero when a target fails.
#
#   bench/desktops_kde_lxqt_sway_bench.sh BUILD_DIR|PATH_TO_bench_set_wallpaper
# RUNS (default 7) sets the runs per tool; DESKTOPS (default "kde lxqt sway") picks desktops.
set -euo pipefail

here="$(dirname "$(readlink -f "$0")")"
# shellcheck source=lib.sh
source "$here/lib.sh"

bench_target bench_set_wallpaper "$@"
# shellcheck disable=SC2154 # ours and work: set by bench_target and bench_work
runs=${RUNS:-7}
desktops=${DESKTOPS:-kde lxqt sway}
bench_require convert xwd dbus-daemon bc

bench_work desktops-bench
chmod 755 "$work"
pids=()
stop_all() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    pids=()
}
trap 'stop_all; bench_cleanup' EXIT

convert -size 1280x800 xc:'#FF0000' BMP3:"$work/red.bmp"
convert -size 1280x800 xc:'#0000FF' BMP3:"$work/blue.bmp"
cp "$ours" "$work/bench_set_wallpaper"
chmod 755 "$work"/*.bmp "$work/bench_set_wallpaper"

now() { date +%s.%N; }
centre_x() { timeout 20 xwd -root -silent | convert xwd:- -crop 1x1+640+400 -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}'; }
centre_way() { as_user grim -g '640,400 1x1' - | convert png:- -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}'; }
as_user() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }

# time_until_shown COLOUR SCREEN_READER COMMAND...: seconds from the command's start until the
# screen's centre shows COLOUR (#RRGGBB); fails after 30 s.
time_until_shown() {
    local colour=$1 reader=$2 start deadline
    shift 2
    start=$(now)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
    deadline=$((SECONDS + 30))
    until [ "$($reader 2>/dev/null)" = "$colour" ]; do
        [ "$SECONDS" -ge "$deadline" ] && { echo "never shown: $*" >&2; return 1; }
    done
    echo "$(now) - $start" | bc -l
}

# measure NAME READER APPLY: APPLY is a function taking the bitmap; sets median. NAME is for the
# reader of the call.
measure() {
    local reader=$2 apply=$3 i bmp colour
    local samples=()
    for ((i = 0; i < runs; i++)); do
        if ((i % 2)); then bmp=$work/red.bmp colour='#FF0000'; else bmp=$work/blue.bmp colour='#0000FF'; fi
        samples+=("$(time_until_shown "$colour" "$reader" "$apply" "$bmp")")
    done
    median=$(printf '%s\n' "${samples[@]}" | bench_median)
}

status=0
report() {
    local desktop=$1 tool=$2 ours_s=$3 tool_s=$4 ratio
    ratio=$(echo "$ours_s / $tool_s" | bc -l)
    printf '%-8s %-34s %8.3f %8.3f %7.2f\n' "$desktop" "$tool" "$ours_s" "$tool_s" "$ratio"
    if (($(echo "$ratio > 1.0" | bc -l))); then
        echo "FAIL: $desktop: $ratio x $tool (limit 1.0)"
        status=1
    fi
}

x_session() {
    velmora_start_xvfb 1280x800x24
    mkdir -p "$work/$1"/{home,config,cache,data,runtime,windows}
    chmod 700 "$work/$1/runtime"
    export HOME="$work/$1/home" XDG_CONFIG_HOME="$work/$1/config" XDG_CACHE_HOME="$work/$1/cache"
    export XDG_DATA_HOME="$work/$1/data" XDG_RUNTIME_DIR="$work/$1/runtime" WINDIR="$work/$1/windows"
    export QT_QPA_PLATFORM=xcb
    unset VELMORA_DESKTOP
    local bus
    bus="$(dbus-daemon --session --fork --print-pid=1 --address="unix:path=$work/$1/bus")"
    pids+=("$bus")
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/$1/bus"
}

ours_apply() { "$work/bench_set_wallpaper" "$1" center; }

printf '%-8s %-34s %8s %8s %7s\n' desktop tool ours_s tool_s ratio

if [[ " $desktops " == *" kde "* ]]; then
    bench_require plasmashell plasma-apply-wallpaperimage
    (
        # The version the session names is the shell's own (5 on Debian 12, 6 on Debian 13).
        version="$(plasmashell --version 2>/dev/null | grep -o '[0-9]*' | head -n 1)"
        export XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION="${version:-5}"
        x_session kde
        plasmashell >/dev/null 2>&1 &
        pids+=($!)
        ready() { dbus-send --session --print-reply=literal --dest=org.kde.plasmashell /PlasmaShell \
            org.kde.PlasmaShell.evaluateScript 'string:print(desktops().length)' | grep -q '[1-9]'; }
        for ((t = 0; t < 600; t++)); do ready 2>/dev/null && break; sleep 0.2; done
        sleep 3
        tool_apply() { plasma-apply-wallpaperimage "$1"; }
        measure ours centre_x ours_apply
        ours_s=$median
        measure tool centre_x tool_apply
        report kde plasma-apply-wallpaperimage "$ours_s" "$median"
        stop_all
        velmora_stop_xvfb
        exit $status
    ) || status=1
fi

if [[ " $desktops " == *" lxqt "* ]]; then
    bench_require pcmanfm-qt
    (
        export XDG_CURRENT_DESKTOP=LXQt
        x_session lxqt
        pcmanfm-qt --desktop --profile=lxqt >/dev/null 2>&1 &
        pids+=($!)
        ready() { dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.pcmanfm.PCManFM | grep -q true; }
        for ((t = 0; t < 300; t++)); do ready 2>/dev/null && break; sleep 0.2; done
        sleep 1
        tool_apply() { pcmanfm-qt --profile=lxqt --set-wallpaper "$1" --wallpaper-mode center; }
        measure ours centre_x ours_apply
        ours_s=$median
        measure tool centre_x tool_apply
        report lxqt "pcmanfm-qt --set-wallpaper" "$ours_s" "$median"
        stop_all
        velmora_stop_xvfb
        exit $status
    ) || status=1
fi

if [[ " $desktops " == *" sway "* ]]; then
    bench_require sway swaymsg grim setpriv
    (
        mkdir -p "$work/sway"/{home,data,config,windows,runtime}
        chmod 700 "$work/sway/runtime"
        export HOME="$work/sway/home" XDG_DATA_HOME="$work/sway/data" XDG_CONFIG_HOME="$work/sway/config"
        export WINDIR="$work/sway/windows" XDG_RUNTIME_DIR="$work/sway/runtime"
        unset DISPLAY DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP VELMORA_DESKTOP
        printf '%s\n' 'output HEADLESS-1 resolution 1280x800' >"$work/sway/sway.conf"
        chown -R nobody:nogroup "$work/sway"
        WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
            setpriv --reuid=nobody --regid=nogroup --clear-groups sway -c "$work/sway/sway.conf" >/dev/null 2>&1 &
        pids+=($!)
        for ((t = 0; t < 300; t++)); do compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*.sock" >/dev/null && break; sleep 0.2; done
        SWAYSOCK="$(compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*.sock" | head -n 1)"
        WAYLAND_DISPLAY="$(basename "$(compgen -G "$XDG_RUNTIME_DIR/wayland-[0-9]" | head -n 1)")"
        export SWAYSOCK WAYLAND_DISPLAY
        sleep 1
        ours_way() { as_user "$work/bench_set_wallpaper" "$1" center; }
        tool_apply() { as_user swaymsg output '*' bg "$1" center; }
        measure ours centre_way ours_way
        ours_s=$median
        measure tool centre_way tool_apply
        report sway "swaymsg output * bg" "$ours_s" "$median"
        stop_all
        exit $status
    ) || status=1
fi

((status == 0)) && echo "OK"
exit $status
