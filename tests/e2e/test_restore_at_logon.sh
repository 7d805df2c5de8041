#!/usr/bin/env bash
# The wallpaper back after the next logon on a plain X session. The program paints the root of
# one X server (tiled, from its settings) and writes the restore program's autostart entry; that
# server ends. On a new one (the next logon) the entry's Exec line, launched as a session
# launches it, paints the stored picture with the stored style. Under a desktop that keeps its
# own wallpaper, with the stored file gone, or with a file that is no bitmap (a named pipe among
# them, refused at once), the restore leaves the root alone, says why and ends with 0.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"
e2e_begin "${1:?usage: test_restore_at_logon.sh path/to/velmora}"
needs desktop-file-validate "the restore entry is checked with desktop-file-validate (desktop-file-utils)"
needs gio "the autostart entry is launched with gio launch (libglib2.0-bin)"
restore_program="$(dirname "$program")/velmora-restore-wallpaper"
[ -x "$restore_program" ] || fail "no $restore_program beside the program"

e2e_sandbox 1024x768x24
cp "$restore_program" "$work/app/"
export QT_QPA_PLATFORM=xcb
unset DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP GSETTINGS_BACKEND
# A 200 x 100 picture, red on the left half and blue on the right, shown tiled.
convert -size 100x100 xc:'#FF0000' xc:'#0000FF' +append -quality 95 "$WINDIR/Halves.jpg"
printf '[Settings]\r\nDisplay=1\r\n' >"$work/app/settings.ini"

screenshot() { timeout 20 xwd -root -silent | timeout 20 convert xwd:- "$work/shot.png"; }
root_painted() { xprop -root _XROOTPMAP_ID 2>/dev/null | grep -q 'pixmap id'; }
entry="$XDG_CONFIG_HOME/autostart/velmora-restore-wallpaper.desktop"

e2e_start_app "$work/app.log"
# The only list entry, then "Start Auto Change", which applies it at once.
xdotool mousemove --window "$main_window" 460 31 click 1
xdotool mousemove --window "$main_window" 108 408 click 1
wait_for 30 "the restore program's autostart entry" test -f "$entry"
stop_pid "$app_pid"
app_pid=
grep -qx "Exec=\"$work/app/velmora-restore-wallpaper\"" "$entry" || fail "the entry: $(cat "$entry")"
# Named and drawn as the program in the session's settings; skipped once the program is gone.
for line in "Name=Velmora" "Icon=velmora" "TryExec=$work/app/velmora-restore-wallpaper"; do
    grep -qxF "$line" "$entry" || fail "the entry lacks $line: $(cat "$entry")"
done
desktop-file-validate "$entry" || fail "the restore entry does not validate"

# The session ends; the next logon starts a new X server whose root holds nothing.
velmora_stop_xvfb
velmora_start_xvfb 1024x768x24
root_painted && fail "the new X server's root already has a picture"

# Each case: the environment it runs with, then what it must say; the root must stay bare.
bmp="$WINDIR/MyWallpaper.bmp"
declare -a cases=(
    "XDG_CURRENT_DESKTOP=GNOME GSETTINGS_BACKEND=keyfile VELMORA_DESKTOP=|keeps its own wallpaper"
    "VELMORA_DESKTOP=x11 GONE=1|is gone"
    "VELMORA_DESKTOP=x11 BROKEN=1|cannot be shown"
    "VELMORA_DESKTOP=x11 PIPE=1|Access is denied"
)
cp "$bmp" "$work/kept.bmp"
for case in "${cases[@]}"; do
    settings="${case%%|*}" said="${case#*|}"
    rm -f "$bmp"
    case "$settings" in
    *GONE=1*) ;;
    *BROKEN=1*) printf 'BMnot a bitmap' >"$bmp" ;;
    *PIPE=1*) mkfifo "$bmp" ;; # no writer ever comes: reading it would wait for ever
    *) cp "$work/kept.bmp" "$bmp" ;;
    esac
    # shellcheck disable=SC2086 # the case's variables, one word each
    if ! timeout 20 env $settings "$work/app/velmora-restore-wallpaper" 2>"$work/said"; then
        fail "[$settings] the restore failed: $(cat "$work/said")"
    fi
    grep -q "$said" "$work/said" || fail "[$settings] it said: $(cat "$work/said")"
    root_painted && fail "[$settings] the root was painted"
done
rm -f "$bmp"
cp "$work/kept.bmp" "$bmp"

# The plain X session: the entry as the session launches it.
XDG_CONFIG_DIRS=/nonexistent VELMORA_DESKTOP= gio launch "$entry" 2>"$work/launch.log" ||
    fail "gio launch: $(cat "$work/launch.log")"
wait_for 30 "the restored root pixmap" root_painted
wait_for 10 "a screenshot" screenshot
# Tiled from the top left: (50, 50) red, (150, 50) blue, and again one tile further right.
[ "$(pixel 50 50)" != 000000 ] || fail "nothing at the top left"
red() { local c; c="$(pixel "$1" "$2")"; [ $((16#${c:0:2})) -ge 200 ] && [ $((16#${c:4:2})) -le 60 ]; }
blue() { local c; c="$(pixel "$1" "$2")"; [ $((16#${c:4:2})) -ge 200 ] && [ $((16#${c:0:2})) -le 60 ]; }
red 50 50 && blue 150 50 && red 250 150 && blue 950 750 || fail "not tiled: $(pixel 50 50) $(pixel 150 50) $(pixel 250 150) $(pixel 950 750)"
echo "ok"
