# shellcheck shell=bash
# Shared by the bench scripts: argument handling, the work folder, the test picture and the
# measuring helpers. Source it after `set -euo pipefail`; it defines functions only.

# shellcheck source=../scripts/lib/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"

timer=/usr/bin/time

# bench_target NAME ARGS...: the arguments of a bench that takes BUILD_DIR|PATH_TO_NAME
# [PICTURE.jpg]; sets ours to the program (BUILD_DIR/bench/NAME for a folder). Ends with status 2
# on bad arguments or when the program is not built.
bench_target() {
    local name=$1
    shift
    if [[ $# -lt 1 || $# -gt 2 ]]; then
        echo "usage: $0 BUILD_DIR|PATH_TO_$name [PICTURE.jpg]" >&2
        exit 2
    fi
    ours=$1
    [[ -d $ours ]] && ours=$ours/bench/$name
    [[ -x $ours ]] || { echo "no $name at $ours (build the target first)" >&2; exit 2; }
}

# bench_require TOOL...: ends with status 2 when one of the tools is missing.
bench_require() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
    done
}

# bench_work NAME: a fresh work folder in $work, removed on exit together with any Xvfb that
# velmora_start_xvfb started and every other process the bench started (see velmora_marked).
bench_work() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-$1.XXXXXX")
    export VELMORA_TEST_SCOPE="$work"
    trap bench_cleanup EXIT
}

bench_cleanup() {
    velmora_end_marked "VELMORA_TEST_SCOPE=$work"
    velmora_stop_xvfb || true
    rm -rf "$work"
}

# bench_picture [PICTURE.jpg]: sets picture to the given file, or makes a 6000 x 4000 JPEG in the
# work folder when none is given.
bench_picture() {
    picture=${1:-}
    if [[ -z $picture ]]; then
        command -v convert >/dev/null || { echo "missing: convert (ImageMagick)" >&2; exit 2; }
        picture=$work/picture.jpg
        echo "making a 6000 x 4000 JPEG..."
        # A smooth plasma enlarged and grained gives a photo-like amount of detail in seconds.
        convert -size 1500x1000 -seed 7 plasma:fractal -resize '6000x4000!' -seed 7 -attenuate 0.4 \
            +noise Gaussian -quality 90 "$picture"
    fi
}

# The median of the numbers on standard input, one a line (the mean of the middle two for an even
# count).
bench_median() {
    sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'
}

# bench_sample NAME COMMAND...: runs COMMAND $runs times, its output discarded; sets samples (CPU
# seconds, user + sys, one per run, to the microsecond) and peak (the largest resident set in
# KiB). Uses bench_rusage beside the benchmark program ($ours), else time(1) (hundredths of a
# second). A failing run ends the bench with its error output.
bench_sample() {
    local name=$1 i user sys kib meter
    shift
    # shellcheck disable=SC2154 # ours: the sourcing script's
    meter=$(dirname "$ours")/bench_rusage
    samples=()
    peak=0
    # shellcheck disable=SC2154 # runs: the sourcing script's
    for ((i = 0; i < runs; i++)); do
        if [[ -x $meter ]]; then
            "$meter" "$@" >"$work/time" 2>"$work/err" || {
                echo "$name failed:" >&2
                cat "$work/err" >&2
                exit 1
            }
        elif ! "$timer" -f '%U %S %M' -o "$work/time" "$@" >/dev/null 2>"$work/err"; then
            echo "$name failed:" >&2
            cat "$work/err" >&2
            exit 1
        fi
        read -r user sys kib <"$work/time"
        samples+=("$(echo "$user + $sys" | bc -l)")
        if ((kib > peak)); then peak=$kib; fi
    done
}

# bench_exif_rotated SOURCE.jpg TARGET.jpg: the same picture with an Exif block saying "turn a
# quarter clockwise to show" (orientation 6), as a phone writes a portrait photo.
bench_exif_rotated() {
    {
        head -c 2 "$1"
        # APP1, 34 bytes: "Exif\0\0", a big-endian TIFF header, IFD0 with the one SHORT 0x0112 = 6.
        printf '\xff\xe1\x00\x22Exif\x00\x00MM\x00\x2a\x00\x00\x00\x08\x00\x01'
        printf '\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00\x00\x00\x00\x00'
        tail -c +3 "$1"
    } >"$2"
}

# bench_cmyk SOURCE.jpg TARGET.jpg: the picture as print software stores it, four inverted inks
# behind Adobe's marker.
bench_cmyk() {
    command -v convert >/dev/null || { echo "missing: convert (ImageMagick)" >&2; exit 2; }
    convert "$1" -colorspace CMYK -quality 90 "$2"
}

# bench_app1_flood TARGET.jpg [COUNT]: a 16 x 16 JPEG with COUNT (default 17000) APP1 blocks of
# 64 KB after its start marker, 1.1 GB as a sparse file: each block's data is a hole. Perl is
# part of every Debian system.
bench_app1_flood() {
    command -v convert >/dev/null || { echo "missing: convert (ImageMagick)" >&2; exit 2; }
    convert -size 16x16 -seed 7 plasma:fractal -quality 90 "$1.small.jpg"
    perl -e '
        open(my $in, "<:raw", $ARGV[0]) or die; local $/; my $jpeg = <$in>;
        open(my $out, ">:raw", $ARGV[1]) or die;
        print $out substr($jpeg, 0, 2);
        for (1 .. $ARGV[2]) { print $out "\xff\xe1\xff\xff"; seek($out, 0xffff - 2, 1) or die; }
        print $out substr($jpeg, 2);
        close($out) or die;' "$1.small.jpg" "$1" "${2:-17000}"
    rm -f "$1.small.jpg"
}
