#!/usr/bin/env bash
# Installs what is missing, builds Velmora and starts it: on the current display, or, with no
# display, on a private X server, where it saves a screenshot of the window.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"

velmora_install "${VELMORA_RUN_PACKAGES[@]}"
# Only the program is built, but nothing is switched off: the test command shares this folder.
velmora_build -- velmora
program="$VELMORA_BUILD/src/app/velmora"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    velmora_say "starting Velmora on $DISPLAY"
    exec "$program"
fi

velmora_say "no display: starting Velmora on a private X server"
velmora_start_xvfb 1280x1024x24
runtime="$(mktemp -d)"
# Velmora ends as at the end of a session (settings written, display closed) before its display
# goes, which it would otherwise report as a broken connection.
trap 'velmora_stop_pid "${app:-}"; velmora_stop_xvfb; rm -rf "$runtime"' EXIT
XDG_RUNTIME_DIR="$runtime" "$program" &
app=$!
window="$(timeout 60 xdotool search --sync --onlyvisible --name '^Velmora$' | head -n 1)"
[ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }
sleep 1
shot="$VELMORA_BUILD/velmora-screenshot.png"
import -window "$window" "$shot"
velmora_say "Velmora ran on $DISPLAY; screenshot of its window: $shot"
