#!/bin/bash
# XFCE for real: openbox and xfdesktop (settings in xfconfd, started by the private session bus)
# on a private Xvfb. The program applies a 200 x 100 two-colour picture in each style through its
# windows and xfdesktop's own drawing is read back; after five applies in a row xfdesktop is still
# running and drawing. $1: the program.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"
# shellcheck source=desktops.sh
source "$(dirname "$(readlink -f "$0")")/desktops.sh"
shell_begin "$1"
start_xfce
shell_check_styles_and_survival xfdesktop
shell_check_alternation xfdesktop
echo PASS
