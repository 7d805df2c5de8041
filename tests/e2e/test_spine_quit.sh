#!/usr/bin/env bash
# Runs the real program under a private X server, presses "Quit Program" and checks that the
# program ended and wrote settings.ini beside its executable with the defaults.
set -euo pipefail

exe=${1:?usage: test_spine_quit.sh path/to/velmora}
work=$(mktemp -d /tmp/velmora-e2e-quit.XXXXXX)
xvfb_pid=
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

display=
for n in $(seq 171 299); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
        display=$n
        break
    fi
done
[ -n "$display" ] || { echo "no free display number"; exit 1; }

Xvfb ":$display" -screen 0 1280x1024x24 -noreset -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -S "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
done
[ -S "/tmp/.X11-unix/X$display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }

mkdir -p "$work/bin" "$work/home" "$work/data" "$work/config" "$work/windows" "$work/run"
chmod 700 "$work/run"
cp "$exe" "$work/bin/velmora"
export DISPLAY=":$display" HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
    XDG_RUNTIME_DIR="$work/run" WINDIR="$work/windows" VELMORA_DESKTOP=x11
unset QT_QPA_PLATFORM

"$work/bin/velmora" >"$work/app.log" 2>&1 &
app_pid=$!

window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Velmora$' | head -n 1)
[ -n "$window" ] || { echo "main window not found"; cat "$work/app.log"; exit 1; }

# "Quit Program" lies at 8, 432 with a size of 401 x 33 in the window's client area.
xdotool mousemove --window "$window" 208 448 click 1

status=
for _ in $(seq 150); do
    if ! kill -0 "$app_pid" 2>/dev/null; then
        wait "$app_pid" && status=0 || status=$?
        app_pid=
        break
    fi
    sleep 0.1
done
[ "$status" = "0" ] || { echo "program did not end cleanly (status '${status:-still running}')"; cat "$work/app.log"; exit 1; }

printf '[Settings]\r\nRandom=0\r\nStartup=0\r\nDelay=1\r\nDisplay=0\r\n' >"$work/expected.ini"
if ! cmp "$work/expected.ini" "$work/bin/settings.ini"; then
    echo "settings.ini differs:"
    od -c "$work/bin/settings.ini" 2>/dev/null || echo "(missing)"
    exit 1
fi
echo "ok"
