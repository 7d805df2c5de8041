#!/usr/bin/env bash
# The validators of the desktop's own tools over the launcher and the AppStream file, and the
# icon theme's sizes: validate.sh desktop|metainfo|icons PATH
set -euo pipefail
# shellcheck source=../tests/e2e/lib.sh
source "$(dirname "$(readlink -f "$0")")/../tests/e2e/lib.sh"

case "$1" in
desktop)
    needs desktop-file-validate "the launcher is checked with desktop-file-validate (desktop-file-utils)"
    out="$(desktop-file-validate "$2" 2>&1)"
    echo "$out"
    # Hints are advice; warnings and errors fail.
    if grep -Eq ': (error|warning):' <<<"$out"; then exit 1; fi
    ;;
metainfo)
    needs appstreamcli "the AppStream file is checked with appstreamcli (appstream)"
    # A build names its homepage only when one is configured (VELMORA_HOMEPAGE), and appstream 1.0
    # warns where there is none (earlier versions know no such check, nor its name); that warning,
    # and only while no address is configured, counts as the information it is. Any other warning
    # still fails.
    overrides=()
    if ! grep -q '<url type="homepage">' "$2" && [[ $(appstreamcli --version) =~ version:\ ([0-9]+)\. ]] &&
        [ "${BASH_REMATCH[1]}" -ge 1 ]; then
        overrides=(--override=url-homepage-missing=info)
    fi
    appstreamcli validate --no-net "${overrides[@]}" "$2"
    ;;
icons)
    needs identify "the icon sizes are read with identify (imagemagick)"
    for size in 16 22 24 32 48 64 128 256; do
        file="$2/${size}x${size}/apps/velmora.png"
        [ -f "$file" ] || { echo "FAIL: missing $file" >&2; exit 1; }
        got="$(identify -format '%wx%h' "$file")"
        [ "$got" = "${size}x${size}" ] || { echo "FAIL: $file is $got" >&2; exit 1; }
    done
    echo "ok: 8 sizes"
    ;;
*)
    echo "usage: validate.sh desktop|metainfo|icons PATH" >&2
    exit 2
    ;;
esac
