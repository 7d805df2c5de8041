#!/bin/bash
# MATE for real: caja draws the desktop on a private Xvfb and bus (settings in dconf), the program
# applies a 200 x 100 two-colour picture in each style through its windows, and caja's own drawing
# is read back. Caja owns the root pixmap the desktop shows; an apply must never end caja, so
# after every apply, and after five in a row, caja is checked to be alive and drawing.
# $1: the program.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"
# shellcheck source=desktops.sh
source "$(dirname "$(readlink -f "$0")")/desktops.sh"
shell_begin "$1"
start_mate
shell_check_styles_and_survival caja
shell_check_alternation caja
echo PASS
