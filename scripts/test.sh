#!/usr/bin/env bash
# Installs what is missing, builds Velmora and runs every test: the formatting check, the Windows
# build's suite under Wine, then the Linux suites (core, windows offscreen, end to end under
# Xvfb, the real desktop shells), ending with CTest's summary.
set -uo pipefail
source "$(dirname "$0")/lib/common.sh"

velmora_install "${VELMORA_RUN_PACKAGES[@]}" "${VELMORA_TEST_PACKAGES[@]}" || exit 1
velmora_enable_deb_src || exit 1

# Some tests run programs as an ordinary user (the installed program, sway, which refuses root).
# That needs a root folder others may pass through, as every Debian system has it; a root
# unpacked into a private temporary folder (a chroot made with mktemp) has mode 700.
if [ $((0$(stat -c %a /) & 1)) = 0 ] && [ "$(id -u)" = 0 ]; then
    velmora_say "the root folder / has mode $(stat -c %a /): letting others pass (o+rx) so ordinary users can run programs"
    chmod o+rx / || exit 1
fi

# Every tool a test needs was installed just now: a test that finds one missing fails instead of
# skipping (tests/support/Require.h, `needs` in tests/e2e/lib.sh).
export VELMORA_REQUIRE_TOOLS=1

status=0
velmora_say "Formatting"
"$VELMORA_ROOT/scripts/check-format.sh" || status=1

# Whatever an earlier configure left in the cache, this one builds the tests.
velmora_build -DVELMORA_BUILD_TESTS=ON -DVELMORA_BUILD_GUI=ON -DVELMORA_BUILD_BENCH=ON || exit 1

if [ -x "$VELMORA_ROOT/scripts/windows/test.sh" ] && [ "${VELMORA_SKIP_WINDOWS:-0}" != 1 ]; then
    velmora_say "Windows build under Wine"
    VELMORA_WIN_BUILD="${VELMORA_WIN_BUILD:-$VELMORA_ROOT/build-win}" "$VELMORA_ROOT/scripts/windows/test.sh" || status=1
fi

# The whole Windows program (Qt for Windows included) end to end under Wine. Qt for Windows takes
# about half an hour to build, so this runs where it has been built once (by
# scripts/windows/program.sh) or when VELMORA_WINDOWS_PROGRAM=1 asks for it.
if [ "${VELMORA_SKIP_WINDOWS:-0}" != 1 ]; then
    if [ "${VELMORA_WINDOWS_PROGRAM:-0}" = 1 ] || "$VELMORA_ROOT/scripts/windows/program.sh" --built; then
        velmora_say "The Windows program under Wine"
        VELMORA_WIN_PROGRAM_BUILD="${VELMORA_WIN_PROGRAM_BUILD:-$VELMORA_ROOT/build-win-program}" \
            "$VELMORA_ROOT/scripts/windows/program.sh" --check || status=1
    else
        velmora_say "The Windows program under Wine: skipped, Qt for Windows is not built" \
            "(scripts/windows/program.sh builds it once, or set VELMORA_WINDOWS_PROGRAM=1)"
    fi
fi

velmora_say "Linux tests"
ctest --test-dir "$VELMORA_BUILD" --output-on-failure --no-tests=error -j "$(nproc)" || status=1
[ "$status" = 0 ] || velmora_say "FAILED (see above)"
exit $status
