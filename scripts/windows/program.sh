#!/usr/bin/env bash
# Cross-builds the whole Windows program, velmora.exe, with Qt 6 built for MinGW-w64 from
# Debian's own qt6-base source package (the same version as the host's Qt, whose moc, rcc and
# uic the cross build uses). Qt is built once, statically and with only what the program uses,
# into a cache; later runs only build the program. Source entries for Debian's archive are added
# when the machine has none.
#
#   scripts/windows/program.sh          build; prints the path of velmora.exe
#   scripts/windows/program.sh --run    build, then start it under Wine on the current display
#   scripts/windows/program.sh --check  build, then test it end to end under Wine on a private
#                                       X server (tests/windows/test_program_wine.sh), and its
#                                       command line (tests/windows/test_verbs_wine.sh)
#   scripts/windows/program.sh --package [DIR]
#                                       build, then write the NSIS installer and the zip of the
#                                       program into DIR (default: packages in the build folder)
#   scripts/windows/program.sh --check-installer
#                                       build and package, then install, use and remove the
#                                       program under Wine (tests/windows/test_installer_wine.sh)
#   scripts/windows/program.sh --built  only tells (exit status) whether Qt for Windows is built
#
#   VELMORA_WIN_PROGRAM_BUILD  build folder (default: build-win-program beside the source tree)
#   VELMORA_MINGW_PREFIX       libjpeg-turbo and GoogleTest for Windows (deps.sh)
#   VELMORA_MINGW_QT           where Qt for Windows is installed
#   VELMORA_JOBS               parallel compile jobs (default 2)
#   VELMORA_QT_LOG             where the Qt build writes its log (default: a temporary folder)
#   VELMORA_HOMEPAGE, VELMORA_BUGTRACKER, VELMORA_CONTACT
#                              a published build's addresses (left out of the program and the
#                              installer when not set)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
build="${VELMORA_WIN_PROGRAM_BUILD:-$root/build-win-program}"
jobs="${VELMORA_JOBS:-2}"
export VELMORA_MINGW_PREFIX="${VELMORA_MINGW_PREFIX:-$HOME/.cache/velmora/mingw-w64-x86_64}"
export VELMORA_MINGW_QT="${VELMORA_MINGW_QT:-$HOME/.cache/velmora/mingw-w64-x86_64-qt6}"
qt="$VELMORA_MINGW_QT"
# shellcheck source=../lib/common.sh
source "$root/scripts/lib/common.sh"

mode="${1:-build}"
case "$mode" in
build | --run | --check | --package | --check-installer | --built) ;;
*)
    echo "usage: program.sh [--run | --check | --package [DIR] | --check-installer | --built]" >&2
    exit 2
    ;;
esac

fail() {
    echo "program.sh: $1" >&2
    [[ -n "${2:-}" && -f "$2" ]] && tail -n 40 "$2" >&2
    exit 1
}

host_version="$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)"

# What Qt for Windows is configured with: Core, Gui, Widgets and the Windows platform plugin, with
# only the widgets and features the program and Qt's own file dialog and message box use.
#  - Fonts come from the system through GDI, so the bundled font libraries and DirectWrite are
#    left out (the program never asks for the hinting that would switch a font to DirectWrite).
#  - Nothing of Core that the program and the widgets it shows do without: processes, MIME types,
#    XML, time zones, other calendars, the command-line parser; nor gestures and kinetic scrolling.
#    The tab bar stays: the Windows style draws with it.
#  - Debian's source leaves out the tablet interface's header, and with it tablet events.
#  - JPEG pictures are previewed in the Open Picture dialog, through the libjpeg-turbo deps.sh
#    built for the program itself.
#  - No icon files are read through Qt: the window's icon is the executable's, the tray's a PNG.
#  - The style is the Windows one (windowsvista): Fusion and style sheets are never used. That
#    style needs the input dialog, the table view and the tool bar (with the main window), which
#    stay.
#  - -O1: Qt's widgets and painting gain little from -O2 in this program, and Qt builds a good
#    third faster. The flags are taken as given (QT_USE_DEFAULT_CMAKE_OPTIMIZATION_FLAGS), not
#    replaced by Qt's own -O2.
qt_options=(
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
    -DQT_USE_DEFAULT_CMAKE_OPTIMIZATION_FLAGS=ON
    "-DCMAKE_C_FLAGS_RELEASE=-O1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG"
    -DBUILD_WITH_PCH=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF
    -DFEATURE_testlib=OFF -DFEATURE_direct2d=OFF -DFEATURE_tabletevent=OFF -DFEATURE_directwrite3=OFF
    -DFEATURE_freetype=OFF -DFEATURE_harfbuzz=OFF -DFEATURE_icu=OFF -DFEATURE_gif=OFF -DFEATURE_zstd=OFF
    -DFEATURE_jpeg=ON -DFEATURE_system_jpeg=ON -DFEATURE_ico=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_pcre2=OFF
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF
    -DFEATURE_sharedmemory=OFF -DFEATURE_systemsemaphore=OFF
    -DFEATURE_pdf=OFF -DFEATURE_movie=OFF -DFEATURE_textodfwriter=OFF -DFEATURE_textmarkdownreader=OFF
    -DFEATURE_textmarkdownwriter=OFF -DFEATURE_systemtrayicon=OFF -DFEATURE_undocommand=OFF
    -DFEATURE_undostack=OFF -DFEATURE_undogroup=OFF
    -DFEATURE_style_fusion=OFF -DFEATURE_style_stylesheet=OFF
    -DFEATURE_graphicsview=OFF -DFEATURE_graphicseffect=OFF -DFEATURE_mdiarea=OFF
    -DFEATURE_dockwidget=OFF -DFEATURE_calendarwidget=OFF -DFEATURE_datetimeedit=OFF
    -DFEATURE_dial=OFF -DFEATURE_lcdnumber=OFF -DFEATURE_fontcombobox=OFF -DFEATURE_fontdialog=OFF
    -DFEATURE_colordialog=OFF -DFEATURE_wizard=OFF -DFEATURE_progressdialog=OFF -DFEATURE_errormessage=OFF
    -DFEATURE_undoview=OFF -DFEATURE_textbrowser=OFF -DFEATURE_syntaxhighlighter=OFF
    -DFEATURE_columnview=OFF -DFEATURE_tablewidget=OFF -DFEATURE_treewidget=OFF
    -DFEATURE_listwidget=OFF -DFEATURE_keysequenceedit=OFF -DFEATURE_commandlinkbutton=OFF
    -DFEATURE_splashscreen=OFF -DFEATURE_toolbox=OFF -DFEATURE_datawidgetmapper=OFF -DFEATURE_whatsthis=OFF
    -DFEATURE_directwrite=OFF -DFEATURE_mimetype=OFF -DFEATURE_gestures=OFF -DFEATURE_scroller=OFF
    -DFEATURE_imageformat_ppm=OFF -DFEATURE_imageformat_xbm=OFF -DFEATURE_process=OFF -DFEATURE_sessionmanager=OFF
    -DFEATURE_commandlineparser=OFF -DFEATURE_jalalicalendar=OFF -DFEATURE_hijricalendar=OFF
    -DFEATURE_islamiccivilcalendar=OFF -DFEATURE_timezone=OFF -DFEATURE_xmlstream=OFF -DFEATURE_xmlstreamreader=OFF
    -DFEATURE_xmlstreamwriter=OFF -DFEATURE_statusbar=OFF -DFEATURE_progressbar=OFF
    -DFEATURE_transposeproxymodel=OFF -DFEATURE_concatenatetablesproxymodel=OFF -DFEATURE_picture=OFF
    -DFEATURE_image_heuristic_mask=OFF -DFEATURE_image_text=OFF
)
# Qt builds these whatever the features say, and nothing on Windows uses them: the minimal
# platform (the program always runs on the Windows one), and the framebuffer and device discovery
# support of Linux's embedded platforms. Their add_subdirectory lines are taken out of the source.
qt_unbuilt=(minimal devicediscovery fbconvenience)
# A cache built from another Qt version or with other options is built again.
config_id="$(printf '%s\n' "$host_version" "${qt_options[@]}" "without ${qt_unbuilt[*]}" \
    "$(cat "$here/qtbase-project.cmake")" | sha256sum | cut -c1-12)"
stamp="$qt/.velmora-qt-$host_version-$config_id"
if [[ "$mode" == --built ]]; then
    [[ -n "$host_version" && -f "$stamp" ]]
    exit
fi
[[ -n "$host_version" ]] || fail "the host's Qt (Debian package qt6-base-dev) is not installed"

"$here/deps.sh"

if [[ ! -f "$stamp" ]]; then
    # Qt is built from Debian's source package.
    velmora_enable_deb_src || fail "setting up Debian's source entries failed"
    work="$(mktemp -d "${TMPDIR:-/tmp}/velmora-mingw-qt.XXXXXX")"
    trap 'rm -rf "$work"' EXIT
    log="${VELMORA_QT_LOG:-$work/qt.log}"
    : >"$log"
    (cd "$work" && apt-get source --only-source "qt6-base=$host_version" >>"$log" 2>&1) \
        || fail "apt-get source qt6-base=$host_version failed" "$log"
    src="$(find "$work" -maxdepth 1 -type d -name 'qtbase-*' -o -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)"
    [[ -n "$src" ]] || fail "the qt6-base source package did not unpack" "$log"
    for name in "${qt_unbuilt[@]}"; do
        sed -i "/add_subdirectory($name)/d" "$src/src/plugins/platforms/CMakeLists.txt" \
            "$src/src/platformsupport/CMakeLists.txt"
    done

    echo "Building Qt $host_version for Windows into $qt (once; log: $log)"
    # An older build's files (modules since left out) must not outlive it.
    rm -rf "$qt"
    TIMEFORMAT="Qt for Windows: %R s wall, %U s user + %S s system CPU"
    time {
        cmake -S "$src" -B "$work/build" -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVELMORA_MINGW_PREFIX="$VELMORA_MINGW_PREFIX" \
            -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake" \
            -DCMAKE_PROJECT_QtBase_INCLUDE="$here/qtbase-project.cmake" \
            -DCMAKE_INSTALL_PREFIX="$qt" "${qt_options[@]}" >>"$log" 2>&1 || fail "configuring Qt failed" "$log"
        cmake --build "$work/build" -j "$jobs" >>"$log" 2>&1 || fail "building Qt failed" "$log"
        cmake --install "$work/build" >>"$log" 2>&1 || fail "installing Qt failed" "$log"
    }
    # Where the build spent its time, for whoever trims it next (ninja's own log: start and end
    # in ms, then the output).
    cp "$work/build/.ninja_log" "$qt/.velmora-qt-ninja-log" 2>/dev/null || true
    date -u +%FT%TZ >"$stamp"
fi

started=$(date +%s)
cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVELMORA_MINGW_PREFIX="$VELMORA_MINGW_PREFIX" \
    -DVELMORA_MINGW_QT="$qt" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake" -DCMAKE_BUILD_TYPE=Release \
    -DVELMORA_BUILD_GUI=ON -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF \
    -DVELMORA_HOMEPAGE="${VELMORA_HOMEPAGE:-}" -DVELMORA_BUGTRACKER="${VELMORA_BUGTRACKER:-}" \
    -DVELMORA_CONTACT="${VELMORA_CONTACT:-}" >/dev/null
cmake --build "$build" -j "$jobs" >&2
exe="$build/src/app/velmora.exe"
[[ -f "$exe" ]] || fail "no velmora.exe was built"
echo "The Windows program: built in $(($(date +%s) - started)) s" >&2
echo "$exe"

# package DIR: the installer and the zip into DIR; sets installer and zip.
package() {
    local into="$1" started name
    started=$(date +%s)
    name="$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
    [[ -n "$name" ]] || fail "no package name in $build/CPackConfig.cmake"
    installer="$into/$name.exe"
    zip="$into/$name.zip"
    mkdir -p "$into"
    rm -f "$installer" "$zip"
    cmake --build "$build" --target velmora_notices >&2 || fail "writing THIRD-PARTY-NOTICES.txt failed"
    (cd "$build" && cpack -B "$into" >"$build/cpack.log" 2>&1) || fail "cpack failed" "$build/cpack.log"
    rm -rf "$into/_CPack_Packages"
    [[ -f "$installer" && -f "$zip" ]] || fail "cpack wrote no $name.exe and $name.zip" "$build/cpack.log"
    echo "The Windows installer and zip: written in $(($(date +%s) - started)) s" >&2
}

case "$mode" in
--run)
    wine="$(command -v wine64 || true)"
    [[ -n "$wine" ]] || wine=/usr/lib/wine/wine64
    exec "$wine" "$exe"
    ;;
--check)
    "$root/tests/windows/test_program_wine.sh" "$exe"
    exec "$root/tests/windows/test_verbs_wine.sh" "$exe"
    ;;
--package)
    into="$(realpath -m "${2:-$build/packages}")"
    package "$into"
    echo "$installer"
    echo "$zip"
    ;;
--check-installer)
    package "$build/packages"
    exec "$root/tests/windows/test_installer_wine.sh" "$installer" "$zip"
    ;;
esac
