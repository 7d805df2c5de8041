#!/bin/bash
# Cinnamon (cinnamon and csd-background) with two real monitors of different sizes (Xorg's dummy
# driver): the program applies the 200 x 100 two-colour picture in each style and Cinnamon's
# drawing must match the bare root's: centred and stretched per monitor, tiled at the picture's own size from each monitor's
# top-left corner. $1: the program.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"
# shellcheck source=desktops.sh
source "$(dirname "$(readlink -f "$0")")/desktops.sh"
shell_begin "$1" two-monitors
start_cinnamon
shell_check_two_monitors cinnamon
echo PASS
