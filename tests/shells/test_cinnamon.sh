#!/bin/bash
# Cinnamon for real: the cinnamon shell and csd-background (which draws the background) on a
# private Xvfb, session and system bus, settings in dconf; session_manager.py answers for the
# session manager they wait for. The program applies a 200 x 100 two-colour picture in each style
# through its windows and Cinnamon's own drawing is read back; after five applies in a row the shell
# and csd-background still run and draw. $1: the program.
set -euo pipefail

# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "$0")")/lib.sh"
# shellcheck source=desktops.sh
source "$(dirname "$(readlink -f "$0")")/desktops.sh"
shell_begin "$1"
start_cinnamon
also_alive="$background_pid"
shell_check_styles_and_survival cinnamon
shell_check_alternation cinnamon
echo PASS
