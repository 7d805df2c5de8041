#!/usr/bin/env bash
# The list commands without a mouse, on a private Xvfb: Tab to "List Options", Space opens its
# menu under the button, the arrows and Return choose "Add Multiple Pictures", the file
# dialog takes a typed name; Return opens the menu again and "Save Current List" writes the
# list, which holds the picture added. The Menu key and Shift+F10 open the menu too.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"
e2e_begin "${1:?usage: test_keyboard.sh path/to/velmora}"

e2e_sandbox 1024x768x24
mkdir -p "$work/pictures"
picture="$work/pictures/Sea.bmp"
convert -size 8x8 xc:navy "BMP3:$picture"

e2e_start_app "$work/app.log"
xdotool windowfocus --sync "$main_window"
sleep 0.3

# A visible window of the program other than the main window: the open menu or a dialog.
other_window() { xdotool search --onlyvisible --classname velmora 2>/dev/null | grep -vx "$main_window" | head -n 1; }
menu_open() { [ -n "$(other_window)" ]; }
menu_closed() { [ -z "$(other_window)" ]; }
dialog_open() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
key() { xdotool key --clearmodifiers "$@" && sleep 0.3; }

# The menu opens with its top-left corner under "List Options" (8,312, 401 x 33), at its
# bottom-left corner, wherever the pointer is.
geometry "$main_window"
under_x=$((X + 8)) under_y=$((Y + 312 + 33))
expect_menu_under_button() {
    wait_for 10 "the list options menu ($1)" menu_open
    geometry "$(other_window)"
    [ "$X" -eq "$under_x" ] && [ "$Y" -eq "$under_y" ] || fail "$1: menu at $X,$Y, under the button is $under_x,$under_y"
}

# The list has the focus first; Tab goes to "List Options".
key Tab
key space
expect_menu_under_button "Space"
# Open Picture, Delete Picture, (line), Add Multiple Pictures.
key Down Down Down Return
wait_for 10 "the picture dialog" dialog_open "Add image file ..."
sleep 0.5
xdotool type --delay 20 "$picture"
key Return
wait_for 10 "the dialog to close" menu_closed

# The focus is back on "List Options": Return opens the menu; Up goes to its last item.
key Return
expect_menu_under_button "Return"
key Up Return
wait_for 10 "the save dialog" dialog_open "Saving list of image files"
sleep 0.5
xdotool type --delay 20 "$work/saved.lst"
key Return
wait_for 10 "the list file" test -f "$work/saved.lst"
expected="$(printf '1\r\n%s\r\n' "$picture" | od -An -c)"
[ "$(od -An -c "$work/saved.lst")" = "$expected" ] || fail "the list file holds: $(cat -A "$work/saved.lst")"

# Without a window manager the focus stays where the closed dialog left it: back to the window.
xdotool windowfocus --sync "$main_window"
for way in Menu shift+F10; do
    wait_for 10 "the menu to close" menu_closed
    key "$way"
    expect_menu_under_button "$way"
    key Escape
done
wait_for 10 "the menu to close" menu_closed
running || fail "the program ended"
echo "PASS"
