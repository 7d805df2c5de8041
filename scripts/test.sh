#!/usr/bin/env bash
# Installs what is missing, builds Velmora and runs every test: the Windows build's suite under
# Wine, then the Linux suites (core, windows offscreen, end to end under Xvfb), ending with
# CTest's summary.
set -uo pipefail
source "$(dirname "$0")/lib/common.sh"

velmora_install "${VELMORA_RUN_PACKAGES[@]}" "${VELMORA_TEST_PACKAGES[@]}" || exit 1
velmora_enable_deb_src || exit 1
velmora_build || exit 1

status=0
if [ -x "$VELMORA_ROOT/scripts/windows/test.sh" ] && [ "${VELMORA_SKIP_WINDOWS:-0}" != 1 ]; then
    velmora_say "Windows build under Wine"
    VELMORA_WIN_BUILD="${VELMORA_WIN_BUILD:-$VELMORA_ROOT/build-win}" "$VELMORA_ROOT/scripts/windows/test.sh" || status=1
fi

velmora_say "Linux tests"
ctest --test-dir "$VELMORA_BUILD" --output-on-failure -j "$(nproc)" || status=1
exit $status
