#!/usr/bin/env bash
# Installs what is missing, builds Velmora and runs every test: the formatting check, the Windows
# build's suite under Wine, the whole Windows program and its installer under Wine, then the Linux
# suites (core, windows offscreen, end to end under Xvfb, the real desktop shells), on this machine
# and again in a Debian 13 root, ending with CTest's summary, a check that no process the tests
# started is left, and a summary of these steps.
set -uo pipefail
source "$(dirname "$0")/lib/common.sh"

velmora_install "${VELMORA_RUN_PACKAGES[@]}" "${VELMORA_TEST_PACKAGES[@]}" || exit 1
velmora_enable_deb_src || exit 1

# Every process a test starts carries this mark in its environment (see velmora_marked), however
# it detaches, so that the last step can tell whether anything the tests started outlived them.
export VELMORA_TEST_RUN="$(date +%s%N)-$$"

# Every tool a test needs was installed just now: a test that finds one missing fails instead of
# skipping (tests/support/Require.h, `needs` in tests/e2e/lib.sh).
export VELMORA_REQUIRE_TOOLS=1

status=0
summary=()
# step NAME COMMAND...: runs a step, and keeps its outcome and time for the summary at the end. A
# step that cannot run here exits with 77 and says why; it is listed as skipped.
step() {
    local name="$1" started result=passed rc
    shift
    velmora_say "$name"
    started=$(date +%s)
    "$@"
    rc=$?
    if [ "$rc" = 77 ]; then result=skipped; elif [ "$rc" != 0 ]; then result=FAILED; status=1; fi
    summary+=("$(printf '%-44s %-7s %5d s' "$name" "$result" $(($(date +%s) - started)))")
}

step "Formatting" "$VELMORA_ROOT/scripts/check-format.sh"

# Whatever an earlier configure left in the cache, this one builds the tests.
velmora_build -DVELMORA_BUILD_TESTS=ON -DVELMORA_BUILD_GUI=ON -DVELMORA_BUILD_BENCH=ON || exit 1

if [ "${VELMORA_SKIP_WINDOWS:-0}" != 1 ]; then
    export VELMORA_WIN_BUILD="${VELMORA_WIN_BUILD:-$VELMORA_ROOT/build-win}"
    export VELMORA_WIN_PROGRAM_BUILD="${VELMORA_WIN_PROGRAM_BUILD:-$VELMORA_ROOT/build-win-program}"
    step "Windows core suite under Wine" "$VELMORA_ROOT/scripts/windows/test.sh"
    # The whole program, Qt for Windows included (built once into ~/.cache/velmora when missing),
    # end to end under Wine, and then as a user gets it: installed, used and removed.
    step "Windows program under Wine" "$VELMORA_ROOT/scripts/windows/program.sh" --check
    step "Windows installer under Wine" "$VELMORA_ROOT/scripts/windows/program.sh" --check-installer
fi

step "Linux tests" ctest --test-dir "$VELMORA_BUILD" --output-on-failure --no-tests=error -j "$(nproc)"

# The same tree built and tested again on Debian 13 (its compiler, Qt, libraries and desktop
# shells), in a root kept in ~/.cache/velmora (scripts/lib/debian13.sh); VELMORA_SKIP_DEBIAN13=1
# leaves it out. Its processes carry this run's mark too, so the next step covers them.
# The package this machine builds goes along, to be installed and used on Debian 13 as well.
debian13_tests() {
    local pkg rc
    pkg="$(mktemp -d)"
    (cd "$VELMORA_BUILD" && cpack -G DEB -B "$pkg" >"$pkg/cpack.log" 2>&1) || { cat "$pkg/cpack.log" >&2; rm -rf "$pkg"; return 1; }
    VELMORA_OTHER_RELEASE_DEB="$(ls "$pkg"/velmora_*.deb)" "$VELMORA_ROOT/scripts/lib/debian13.sh" test
    rc=$?
    rm -rf "$pkg"
    return "$rc"
}
if [ "${VELMORA_SKIP_DEBIAN13:-0}" != 1 ]; then
    step "Linux tests on Debian 13" debian13_tests
fi

# Nothing the tests started may outlive them: each test ends what it started, its buses' services
# too. Wine's server stays a few seconds after its last program by design, so what is left is
# given ten seconds to go; anything still there then is named, ended, and fails the run.
nothing_left_running() {
    local mark="VELMORA_TEST_RUN=$VELMORA_TEST_RUN" pids tries=100
    while pids="$(velmora_marked "$mark")" && [ -n "$pids" ] && [ $((tries -= 1)) -gt 0 ]; do
        sleep 0.1
    done
    [ -z "$pids" ] && return 0
    echo "still running after the tests:" >&2
    # shellcheck disable=SC2086 # one pid a word
    ps -o pid=,user=,args= -p "$(echo $pids | tr ' ' ,)" >&2
    velmora_end_marked "$mark"
    return 1
}
step "Nothing the tests started left running" nothing_left_running

velmora_say "Summary"
printf '%s\n' "${summary[@]}"
[ "$status" = 0 ] || velmora_say "FAILED (see above)"
exit $status
