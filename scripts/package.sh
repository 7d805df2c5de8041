#!/usr/bin/env bash
# Installs what is missing and builds Velmora's packages into build-package/: the Debian package
# (velmora_<version>_amd64.deb, checked with lintian), and for Windows the 64-bit installer
# (velmora-<version>-win64.exe) and a zip of the program with its licence and notices
# (velmora-<version>-win64.zip). The Windows program needs Qt for Windows, which
# scripts/windows/program.sh builds once into ~/.cache/velmora.
#
# A published build names its addresses, which are otherwise left out of the packages:
#   VELMORA_HOMEPAGE, VELMORA_BUGTRACKER, VELMORA_CONTACT (an e-mail address)
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"

velmora_install "${VELMORA_RUN_PACKAGES[@]}" "${VELMORA_PACKAGE_PACKAGES[@]}"
out="$VELMORA_ROOT/build-package"
mkdir -p "$out"

# A build folder of its own: cpack builds everything its folder configures, and the test
# command's build/ has the tests and benchmarks on.
addresses=(
    -DVELMORA_HOMEPAGE="${VELMORA_HOMEPAGE:-}" -DVELMORA_BUGTRACKER="${VELMORA_BUGTRACKER:-}"
    -DVELMORA_CONTACT="${VELMORA_CONTACT:-}"
)
VELMORA_BUILD="$out/linux" velmora_build -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF -DVELMORA_BUILD_GUI=ON \
    "${addresses[@]}"
velmora_say "writing the Debian package"
(cd "$out/linux" && cpack -G DEB -B "$out" >cpack.log 2>&1) || { tail -n 40 "$out/linux/cpack.log" >&2; exit 1; }
rm -rf "$out/_CPack_Packages"
velmora_say "checking the Debian package with lintian"
velmora_lintian "$(ls "$out"/velmora_"$(cat "$VELMORA_ROOT/VERSION")"_*.deb)"

velmora_say "building the Windows program and writing its installer and zip"
"$VELMORA_ROOT/scripts/windows/program.sh" --package "$out" >/dev/null

velmora_say "packages in $out:"
ls -1 "$out"/velmora_*_amd64.deb "$out"/velmora-*-win64.exe "$out"/velmora-*-win64.zip
