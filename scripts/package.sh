#!/usr/bin/env bash
# Installs what is missing and builds Velmora's packages into build-package/: the Debian package
# (velmora_<version>_amd64.deb), and for Windows the 64-bit installer
# (velmora-<version>-win64.exe) and a zip holding the program alone (velmora-<version>-win64.zip).
# The Windows program needs Qt for Windows, which scripts/windows/program.sh builds once into
# ~/.cache/velmora.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"

velmora_install "${VELMORA_RUN_PACKAGES[@]}" "${VELMORA_PACKAGE_PACKAGES[@]}"
out="$VELMORA_ROOT/build-package"
mkdir -p "$out"

# A build folder of its own: cpack builds everything its folder configures, and the test
# command's build/ has the tests and benchmarks on.
VELMORA_BUILD="$out/linux" velmora_build -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF -DVELMORA_BUILD_GUI=ON
velmora_say "writing the Debian package"
(cd "$out/linux" && cpack -G DEB -B "$out" >cpack.log 2>&1) || { tail -n 40 "$out/linux/cpack.log" >&2; exit 1; }
rm -rf "$out/_CPack_Packages"

velmora_say "building the Windows program and writing its installer and zip"
"$VELMORA_ROOT/scripts/windows/program.sh" --package "$out" >/dev/null

velmora_say "packages in $out:"
ls -1 "$out"/velmora_*_amd64.deb "$out"/velmora-*-win64.exe "$out"/velmora-*-win64.zip
