#!/bin/bash
# The Windows installer end to end under Wine, on a private Xvfb, in a throw-away Wine prefix, as
# a user meets it: the setup program carries the program's version information; a silent install
# (/S) puts the program with its licence and notices into Program Files, with a Start-menu
# shortcut and an entry among the installed programs (its size, and "no modify, no repair" as
# numbers), and starts nothing; the program, started from the shortcut's target, puts a picture
# on the desktop, keeps its file dialog's memory under its own name, is set to start at logon and
# quits (writing settings.ini beside itself); the silent uninstall then removes all of that and
# the start-at-logon value that names it, and leaves the user's VirtualStore copy of the settings
# and another program's value. An install through the pages ends on one that starts Velmora.
# The zip written beside the installer must hold that same program, its licence and notices.
# $1: the installer (velmora-<version>-win64.exe); $2: the zip (velmora-<version>-win64.zip).
set -euo pipefail

here="$(dirname "$(readlink -f "$0")")"
# shellcheck source=../e2e/lib.sh
source "$here/../e2e/lib.sh"
# shellcheck source=lib_wine.sh
source "$here/lib_wine.sh"

installer="$(readlink -f "$1")"
zip="$(readlink -f "$2")"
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

run_key='Software\Microsoft\Windows\CurrentVersion\Run'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmora'

has_key() { "$wine" reg query "$1" >/dev/null 2>&1; }
no_window() { [ -z "$(xdotool search --onlyvisible --name "$1" 2>/dev/null)" ]; }
# The uninstaller runs as a copy of itself from the temporary folder, after the one started has
# ended: its work is done when the last things it removes are gone (the Start-menu folder goes
# last), or after a minute, when the checks below say what it left.
uninstall() {
    timeout 120 "$wine" "$uninstaller" /S >>"$work/uninstall.log" 2>&1 || fail "the silent uninstall failed"
    local tries=600
    while { [ -e "$installdir" ] || [ -e "$menu" ]; } && [ $((tries -= 1)) -gt 0 ]; do
        sleep 0.1
    done
    sleep 1
}

wine_begin
convert -size 64x48 xc:navy "$windir/Navy.jpg"

# ---- Install ----
timeout 120 "$wine" "$installer" /S >"$work/install.log" 2>&1 || fail "the silent install failed"
installdir="$(unix_path 'C:\Program Files\Velmora')"
[ -f "$installdir/velmora.exe" ] || fail "no velmora.exe in Program Files: $(ls -R "$WINEPREFIX/drive_c/Program Files")"
menu="$(unix_path 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Velmora')"
[ -f "$menu/Velmora.lnk" ] || fail "no Start-menu shortcut: $(ls -R "$menu" 2>&1)"
[ "$(reg_value "$uninstall_key" DisplayName)" = Velmora ] || fail "no entry among the installed programs"
uninstaller="$(reg_value "$uninstall_key" UninstallString)"
[ -n "$uninstaller" ] || fail "the installed-programs entry has no UninstallString"

files="COPYING.txt THIRD-PARTY-NOTICES.txt velmora.exe"
entries="$(python3 -c 'import sys, zipfile; print(*sorted(zipfile.ZipFile(sys.argv[1]).namelist()))' "$zip")" ||
    fail "cannot read the zip $zip"
[ "$entries" = "$files" ] || fail "the zip holds '$entries', not $files"
for file in $files; do
    python3 -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' \
        "$zip" "$file" >"$work/zipped"
    cmp -s "$work/zipped" "$installdir/$file" || fail "the zip's $file is not the one the installer installs"
done
grep -q 'GNU GENERAL PUBLIC LICENSE' "$installdir/COPYING.txt" || fail "COPYING.txt is not the GPL"
for notice in 'GNU LESSER GENERAL PUBLIC LICENSE' 'qt6-base' 'Independent JPEG Group' 'libpng' 'zlib' \
    'MinGW-w64' 'GCC RUNTIME LIBRARY EXCEPTION'; do
    grep -q "$notice" "$installdir/THIRD-PARTY-NOTICES.txt" || fail "THIRD-PARTY-NOTICES.txt lacks '$notice'"
done

# The setup program's version information is the program's, and the installed-programs entry
# gives its size and its "no modify, no repair" as numbers.
version_info() {
    /usr/bin/python3 -c 'import pefile, sys
pe = pefile.PE(sys.argv[1])
for info in pe.FileInfo:
    for entry in info:
        for table in getattr(entry, "StringTable", []):
            for key in ("ProductName", "ProductVersion", "FileVersion", "CompanyName", "LegalCopyright"):
                print(key, table.entries.get(key.encode(), b"").decode())' "$1"
}
version_info "$installdir/velmora.exe" >"$work/program-version"
version_info "$installer" >"$work/setup-version"
grep -q "^ProductVersion $(cat "$here/../../VERSION")\$" "$work/program-version" || fail "velmora.exe's version: $(cat "$work/program-version")"
cmp -s "$work/program-version" "$work/setup-version" ||
    fail "the setup program's version information differs: $(diff "$work/program-version" "$work/setup-version")"
dword_is() { "$wine" reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' | grep -Eq "^ *$1 +REG_DWORD +$2\$"; }
dword_is EstimatedSize '0x[0-9a-f]*[1-9a-f][0-9a-f]*' || fail "EstimatedSize is no number: $(reg_value "$uninstall_key" EstimatedSize)"
dword_is NoModify 0x1 || fail "NoModify is not the number 1"
dword_is NoRepair 0x1 || fail "NoRepair is not the number 1"
# A silent install starts nothing.
sleep 2
[ -z "$(xdotool search --name '^Velmora$' 2>/dev/null)" ] || fail "the silent install started the program"

# The shortcut's target, as a shell link keeps it (its local path, in the ANSI code page).
target="$(strings -n 6 "$menu/Velmora.lnk" | grep -i -m 1 '^[a-z]:\\.*\\velmora\.exe$' || true)"
[ "${target,,}" = 'c:\program files\velmora\velmora.exe' ] || fail "the shortcut names '$target'"

# A settings copy an earlier run left in the user's VirtualStore (when the folder was read-only).
localappdata="$(wine_localappdata)"
virtualstore="$(unix_path "$localappdata\\VirtualStore\\Program Files\\Velmora")"
mkdir -p "$virtualstore"
printf '[Settings]\r\nRandom=1\r\nStartup=0\r\nDelay=5\r\nDisplay=2\r\n' >"$virtualstore/settings.ini"
cp "$virtualstore/settings.ini" "$work/virtualstore-before.ini"
rm "$virtualstore/settings.ini"

# ---- Use ----
(cd "$installdir" && exec "$wine" "$target") >"$app_log" 2>&1 &
app_pid=$!
wait_for 60 "the main window" xdotool search --onlyvisible --name '^Velmora$'
main_window="$(xdotool search --onlyvisible --name '^Velmora$' | head -n 1)"

# The list's first entry (the list box at 417,26 in the client area), then "Start Auto Change"
# (CHButton3 at 8,392), which applies it at once, and the same button again to stop.
xdotool mousemove --window "$main_window" 450 33 click 1
sleep 1
xdotool mousemove --window "$main_window" 108 408 click 1
wait_for 30 "the converted wallpaper" test -s "$windir/MyWallpaper.bmp"
wait_for 10 "the wallpaper in the registry" reg_value_is 'HKCU\Control Panel\Desktop' Wallpaper 'c:\windows\mywallpaper.bmp'
sleep 0.5
xdotool mousemove --window "$main_window" 108 408 click 1

# "Add Multiple Pictures" (the List Options menu at 208,312, its third item) opens the file
# dialog; its memory goes under the program's name, not Qt's shared one.
mkdir -p "$WINEPREFIX/drive_c/pics"
convert -size 32x24 xc:green "BMP3:$WINEPREFIX/drive_c/pics/two.bmp"
list_menu_item 3
choose_in_dialog 'C:/pics/two.bmp'
"$wine" reg query 'HKCU\Software\Velmora\Velmora\FileDialog' /v lastVisited >/dev/null 2>&1 ||
    fail "the file dialog's memory is not under HKCU\Software\Velmora"
! "$wine" reg query 'HKCU\Software\QtProject\OrganizationDefaults\FileDialog' >/dev/null 2>&1 ||
    fail "the file dialog's memory is under HKCU\Software\QtProject"

# "Program Options" (8,352) opens the options window; "Load when Windows starts" (216,88 in it).
xdotool mousemove --window "$main_window" 208 368 click 1
wait_for 15 "the options window" xdotool search --onlyvisible --name '^Options'
options_window="$(xdotool search --onlyvisible --name '^Options' | head -n 1)"
# Wine draws the dialog's frame and caption inside its X window, around the 388 x 166 client area.
geometry "$options_window"
frame_x=$(((W - 388) / 2))
frame_y=$((H - 166 - frame_x))
xdotool mousemove --window "$options_window" $((224 + frame_x)) $((100 + frame_y)) click 1
wait_for 10 "the Run value naming the program" reg_value_is "HKCU\\$run_key" Rezaradov '"c:\program files\velmora\velmora.exe"'
# Close (96,136 in the options window), then "Quit Program" (8,432).
xdotool mousemove --window "$options_window" $((184 + frame_x)) $((148 + frame_y)) click 1
sleep 1
xdotool mousemove --window "$main_window" 208 448 click 1
wait_for 20 "the program to end" not_running
app_pid=
[ -f "$installdir/settings.ini" ] || fail "the program wrote no settings.ini beside itself"
grep -q 'Startup=1' "$installdir/settings.ini" || fail "settings.ini does not keep the start at logon"
cp "$work/virtualstore-before.ini" "$virtualstore/settings.ini"

# ---- Uninstall ----
uninstaller="${uninstaller//\"/}"
uninstall
[ ! -e "$installdir" ] || fail "left in Program Files: $(ls -A "$installdir")"
[ ! -e "$menu" ] || fail "left in the Start menu: $(ls -A "$menu")"
! has_key "$uninstall_key" || fail "the installed-programs entry is still there"
! has_key 'HKLM\Software\The Velmora developers' || fail "the installer's registry key is still there"
! has_key 'HKCU\Software\Velmora' || fail "the program's Qt settings are still there"
[ -z "$(reg_value "HKCU\\$run_key" Rezaradov)" ] || fail "the Run value is still there"
cmp -s "$virtualstore/settings.ini" "$work/virtualstore-before.ini" || fail "the VirtualStore copy of settings.ini is gone"

# ---- A Run value that names another copy of the program stays ----
timeout 120 "$wine" "$installer" /S >>"$work/install.log" 2>&1 || fail "the second silent install failed"
other='"C:\Tools\velmora.exe"'
"$wine" reg add "HKCU\\$run_key" /v Rezaradov /t REG_SZ /d "$other" /f >/dev/null 2>&1
uninstall
[ "$(reg_value "HKCU\\$run_key" Rezaradov)" = "$other" ] || fail "the uninstall removed another program's Run value"

# ---- An install through its pages: Welcome, the licence (COPYING), the folder and the Start-menu
# folder each take Enter (their default buttons: Next, I Agree, Next, Install), and the last page's
# ticked "Run Velmora" starts the program ----
"$wine" "$installer" >>"$work/install.log" 2>&1 &
setup_pid=$!
wait_for 60 "the setup window" xdotool search --onlyvisible --name 'Velmora'
for page in welcome licence folder startmenu finish; do
    sleep 2
    [ "$page" != finish ] || wait_for 60 "the last page" test -f "$installdir/velmora.exe"
    [ "$page" != finish ] || sleep 3
    setup_window="$(xdotool search --onlyvisible --name 'Velmora Setup' | head -n 1)"
    [ -n "$setup_window" ] || fail "no setup window on the $page page"
    xdotool windowactivate "$setup_window" 2>/dev/null || true
    xdotool key --window "$setup_window" Return
done
wait_for 60 "Velmora started from the last page" xdotool search --onlyvisible --name '^Velmora$'
wait "$setup_pid" 2>/dev/null || true
main_window="$(xdotool search --onlyvisible --name '^Velmora$' | head -n 1)"
xdotool mousemove --window "$main_window" 208 448 click 1
wait_for 20 "the program to end" no_window '^Velmora$'
echo "PASS"
