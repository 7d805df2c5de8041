#!/bin/bash
# The Windows program's command line under Wine, on a private Xvfb in a throw-away Wine prefix:
# --version and --help print to the output they were given (a file here) and end with 0, a wrong
# option ends with 2 and says why on the error output; with no copy running, --status says so and
# ends with 1. With a copy running, each verb is a later start handing over to it: an error the
# copy meets is the verb's failure too, --next puts the
# next picture of the list on the desktop (the registry follows), --status prints "key: value"
# lines naming that wallpaper, --stop with the auto change off changes nothing and ends with 0,
# and --quit ends the running copy, which writes settings.ini first.
# $1: velmora.exe.
set -euo pipefail

here="$(dirname "$(readlink -f "$0")")"
# shellcheck source=../e2e/lib.sh
source "$here/../e2e/lib.sh"
# shellcheck source=lib_wine.sh
source "$here/lib_wine.sh"

program="$(readlink -f "$1")"
work="$(mktemp -d)"
app_pid=
app_log="$work/program.log"

cleanup() {
    stop_pid "$app_pid"
    wine_end
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Runs velmora.exe with the arguments given: sets code, out and err (Wine's line ends dropped).
velmora() {
    code=0
    "$wine" "$work/app/velmora.exe" "$@" >"$work/out" 2>"$work/err" || code=$?
    out="$(tr -d '\r' <"$work/out")"
    err="$(tr -d '\r' <"$work/err")"
}
expect() { # $1: what ran, $2: the exit status wanted
    [ "$code" -eq "$2" ] || fail "$1 ended with $code, not $2 (output: '$out', errors: '$err')"
}
wallpaper() { reg_value 'HKCU\Control Panel\Desktop' Wallpaper; }
wallpaper_is_not() { [ "$(wallpaper)" != "$1" ]; }

wine_begin
mkdir -p "$work/app"
cp "$program" "$work/app/velmora.exe"
# The first start lists the Windows directory's pictures: a bitmap, given to the system as it
# is, and a JPEG, converted into MyWallpaper.bmp. The wallpaper names one or the other.
convert -size 32x24 xc:green "BMP3:$windir/Green.bmp"
convert -size 64x48 xc:navy "$windir/Navy.jpg"

# ---- No copy running ----
velmora --version
expect --version 0
[[ "$out" =~ ^velmora\ [0-9][^$'\n']*$ ]] || fail "--version printed '$out'"
[ -z "$err" ] || fail "--version wrote errors: $err"
velmora --help
expect --help 0
for option in --show --change --next --start --stop --quit --status --help --version; do
    grep -qE -- "^  (-[hV], )?$option " <<<"$out" || fail "--help does not list $option: $out"
done
# The short forms, and the one Windows users type.
for option in -h '/?'; do
    velmora "$option"
    expect "$option" 0
    grep -q -- '--status' <<<"$out" || fail "$option did not print the help: $out"
done
velmora --bogus
expect --bogus 2
[ -z "$out" ] || fail "a wrong option printed '$out'"
grep -q "unknown option '--bogus'" <<<"$err" || fail "a wrong option's error is '$err'"
velmora --status
expect "--status with no copy running" 1
[ -z "$out" ] || fail "--status with no copy running printed '$out'"
grep -q "Velmora is not running\.$" <<<"$err" || fail "--status with no copy running said '$err'"
[ ! -e "$work/app/settings.ini" ] || fail "a verb refused wrote settings.ini"
xdotool search --onlyvisible --classname '^velmora\.exe$' >/dev/null 2>&1 && fail "a verb refused showed a window"

# ---- A copy running ----
wine_start_app

# An error the running copy meets is the verb's failure as well as its box: --change with no
# entry selected.
velmora --change
expect "--change with nothing selected" 1
grep -qx "velmora: List index out of bounds (-1)" <<<"$err" || fail "--change with nothing selected said '$err'"
# The answer goes out before the box opens.
wait_for 10 "the running copy's error box" has_other_windows
# Return closes it, once it takes keys.
box_closed() {
    xdotool windowfocus "$(other_windows | head -n 1)" key Return 2>/dev/null || true
    sleep 0.5
    no_other_windows
}
wait_for 15 "the error box to close" box_closed

before="$(wallpaper)"
velmora --next
expect --next 0
wait_for 20 "the wallpaper to change" wallpaper_is_not "$before"
first="$(wallpaper)"
velmora --next
expect "a second --next" 0
wait_for 20 "the wallpaper to change again" wallpaper_is_not "$first"
second="$(wallpaper)"
case "${first,,}|${second,,}" in
'c:\windows\green.bmp|c:\windows\mywallpaper.bmp') ;;
'c:\windows\mywallpaper.bmp|c:\windows\green.bmp') ;;
*) fail "--next gave '$first', then '$second'" ;;
esac
[ "$(head -c 2 "$windir/MyWallpaper.bmp")" = BM ] || fail "MyWallpaper.bmp is no bitmap"

velmora --status
expect --status 0
[ -z "$err" ] || fail "--status wrote errors: $err"
grep -qxF "wallpaper: $second" <<<"$out" || fail "--status does not name the wallpaper '$second': $out"
grep -qx "auto-change: off" <<<"$out" || fail "--status: $out"
grep -qx "pictures: 2" <<<"$out" || fail "--status: $out"
bad="$(grep -v '^[a-z-]*: ' <<<"$out" || true)"
[ -z "$bad" ] || fail "--status printed lines that are no 'key: value': $bad"

velmora --stop
expect "--stop with the auto change off" 0
[ -z "$out$err" ] || fail "--stop printed '$out' '$err'"
velmora --status
grep -qx "auto-change: off" <<<"$out" || fail "after --stop: $out"
[ "$(wallpaper)" = "$second" ] || fail "--stop changed the wallpaper"
running || fail "--stop ended the program"

velmora --quit
expect --quit 0
wait_for 20 "the program to end" not_running
app_pid=
expected="$(printf '[Settings]\r\nRandom=0\r\nStartup=0\r\nDelay=1\r\nDisplay=0\r\n' | od -An -c)"
[ -f "$work/app/settings.ini" ] || fail "--quit left no settings.ini"
actual="$(od -An -c "$work/app/settings.ini")"
[ "$actual" = "$expected" ] || fail "after --quit settings.ini is $actual"

velmora --stop
expect "--stop after the copy ended" 1
grep -q "Velmora is not running\.$" <<<"$err" || fail "--stop with no copy running said '$err'"
echo "PASS"
