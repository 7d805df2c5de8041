# What `cmake --install` puts where, and the packages `cpack` writes from it.
# Linux: the program into the binary folder, the restore-at-logon program into the
# library-executables folder (the program finds it there from its own place), the launcher, icons,
# AppStream file and manual pages under the data folder, and Debian's copyright and changelog.
# `cpack -G DEB` builds a Debian package whose dependencies are computed from the shared libraries
# the two programs link.
# Windows: the program (Qt is linked in), with the licence and the notices of the libraries built
# into it, at the top of its folder so that settings.ini sits beside it; `cpack` builds a 64-bit
# NSIS installer and a zip of the same files.

set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "${VELMORA_VENDOR}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${VELMORA_SUMMARY}")
if(VELMORA_HOMEPAGE)
    set(CPACK_PACKAGE_HOMEPAGE_URL "${VELMORA_HOMEPAGE}")
endif()

# Who answers for the package. A published build names the project's address; any other build
# is the work of whoever builds it, named as Debian's own tools name a package's builder.
if(VELMORA_CONTACT)
    set(VELMORA_MAINTAINER "${VELMORA_VENDOR} <${VELMORA_CONTACT}>")
elseif(DEFINED ENV{DEBEMAIL} AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
    if(DEFINED ENV{DEBFULLNAME} AND NOT "$ENV{DEBFULLNAME}" STREQUAL "")
        set(VELMORA_MAINTAINER "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
    else()
        set(VELMORA_MAINTAINER "$ENV{DEBEMAIL}")
    endif()
else()
    set(VELMORA_MAINTAINER "${VELMORA_VENDOR}")
endif()
set(CPACK_PACKAGE_CONTACT "${VELMORA_MAINTAINER}")

if(NOT WIN32)
    install(TARGETS velmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(TARGETS velmora-restore-wallpaper RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR})
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    add_subdirectory(data)
    add_subdirectory(man)

    # Debian's documentation folder, named after the package: the machine-readable copyright and,
    # as the package is native (its version has no Debian revision), changelog.gz from NEWS.md.
    set(VELMORA_COPYRIGHT_HEADER)
    if(VELMORA_CONTACT)
        string(APPEND VELMORA_COPYRIGHT_HEADER "Upstream-Contact: ${VELMORA_VENDOR} <${VELMORA_CONTACT}>\n")
    endif()
    if(VELMORA_HOMEPAGE)
        string(APPEND VELMORA_COPYRIGHT_HEADER "Source: ${VELMORA_HOMEPAGE}\n")
    endif()
    string(SUBSTRING "${VELMORA_RELEASE_DATE}" 0 4 _velmora_year)
    set(VELMORA_COPYRIGHT_YEARS 2026)
    if(_velmora_year GREATER 2026)
        set(VELMORA_COPYRIGHT_YEARS 2026-${_velmora_year})
    endif()
    configure_file(${CMAKE_CURRENT_LIST_DIR}/debian-copyright.in ${CMAKE_BINARY_DIR}/debian/copyright @ONLY)
    velmora_debian_changelog(${CMAKE_BINARY_DIR}/debian/changelog velmora "${VELMORA_MAINTAINER}")
    install(FILES ${CMAKE_BINARY_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora)
    # Debian wants an address beside the maintainer's name; a build that has none to give says
    # so to lintian, with the reason, rather than make one up.
    set(_velmora_overrides "")
    if(NOT VELMORA_MAINTAINER MATCHES "<.+@.+>")
        string(APPEND _velmora_overrides [=[
# This build was not published: it was configured without the maintainers' address
# (VELMORA_CONTACT) and built by no one who named theirs (DEBFULLNAME, DEBEMAIL), so the package
# names its maintainer without an address instead of one that leads nowhere: in the Maintainer
# field, and in the changelog's sign-off lines, which the changelog's parser reads as malformed
# for it (the changelog is written by the build from NEWS.md; with an address it parses cleanly).
velmora: malformed-contact Maintainer *
velmora: syntax-error-in-debian-changelog * [usr/share/doc/velmora/changelog.gz:*]
]=])
    endif()
    # The package is made for the release it is built on: the override goes in only where that
    # release's lintian has the check (Debian 13's; Debian 12's reports an unknown tag as an error).
    if(NOT VELMORA_HOMEPAGE AND EXISTS /usr/share/lintian/tags/a/appstream-metadata-validation-failed.tag)
        string(APPEND _velmora_overrides [=[
# No homepage is named unless one is configured (VELMORA_HOMEPAGE), and appstream 1.0 warns that
# the AppStream file lacks one. The build's own check of that file (data/validate.sh) excuses
# that warning only, and only while no homepage is configured; any other finding fails it.
velmora: appstream-metadata-validation-failed *
]=])
    endif()
    if(_velmora_overrides)
        file(WRITE ${CMAKE_BINARY_DIR}/debian/lintian-overrides "${_velmora_overrides}")
        install(FILES ${CMAKE_BINARY_DIR}/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
                RENAME velmora)
    endif()

    # The build names the program by its installed path where a path must be absolute (the D-Bus
    # service's Exec=): that is CMAKE_INSTALL_PREFIX's, /usr/local unless chosen, while the package
    # installs under /usr. The package's copy names the package's path.
    set(_velmora_package_paths ${CMAKE_BINARY_DIR}/VelmoraPackagePaths.cmake)
    file(CONFIGURE OUTPUT ${_velmora_package_paths} @ONLY CONTENT [=[
file(GLOB_RECURSE services "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.service")
list(FILTER services INCLUDE REGEX "/dbus-1/services/[^/]+$")
foreach(service IN LISTS services)
    file(STRINGS "${service}" lines)
    set(text)
    foreach(line IN LISTS lines)
        if(line MATCHES "^Exec=.*/velmora( .*)?$")
            set(line "Exec=${CPACK_PACKAGING_INSTALL_PREFIX}/@CMAKE_INSTALL_BINDIR@/velmora${CMAKE_MATCH_1}")
        endif()
        string(APPEND text "${line}\n")
    endforeach()
    file(WRITE "${service}" "${text}")
endforeach()
]=])
    set(CPACK_PRE_BUILD_SCRIPTS ${_velmora_package_paths})

    set(CPACK_STRIP_FILES ON)
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION x11)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # Qt's Wayland platform is a plugin loaded at run time: no shared library of ours names it.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-wayland")
    # The long description, in lines of at most 80 characters (CPack puts the summary above it).
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Velmora keeps a list of pictures (bitmaps and JPEG photos), previews any entry,
puts the chosen one on the desktop centred, tiled or stretched, and can change
the wallpaper every few minutes, in list order or at random. It can withdraw
into the notification area and is driven from the command line too.
.
It changes the wallpaper of GNOME, Cinnamon, MATE, Xfce, KDE Plasma, LXQt and
sway, and of a plain X session, where it puts the wallpaper back at the next
logon.")
    include(CPack)
    return()
endif()

# ---- Windows ----------------------------------------------------------------------------------
install(TARGETS velmora RUNTIME DESTINATION .)
# The licence as Notepad and the installer's licence page show it.
configure_file(${CMAKE_SOURCE_DIR}/COPYING ${CMAKE_BINARY_DIR}/COPYING.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/COPYING.txt DESTINATION .)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_BINARY_DIR}/COPYING.txt)
# The notices of the libraries linked into the program, from the linker's map of what it took and
# Debian's records of their sources (scripts/windows/notices.sh); only a build on Debian has those.
# They are written for the packages (the target velmora_notices, which scripts/windows/program.sh
# builds before cpack), so that a library no notice covers stops the packages, not the program.
set(_velmora_notices ${CMAKE_BINARY_DIR}/THIRD-PARTY-NOTICES.txt)
if(CMAKE_HOST_UNIX AND EXISTS /usr/share/doc/libqt6core6/copyright)
    set(_velmora_map ${CMAKE_BINARY_DIR}/velmora.map)
    target_link_options(velmora PRIVATE "-Wl,-Map=${_velmora_map}")
    add_custom_command(OUTPUT ${_velmora_notices}
        COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/windows/notices.sh ${_velmora_map} ${_velmora_notices}
                ${PROJECT_VERSION} "${VELMORA_HOMEPAGE}"
        DEPENDS velmora ${CMAKE_SOURCE_DIR}/scripts/windows/notices.sh ${CMAKE_SOURCE_DIR}/scripts/windows/dep5.awk
        COMMENT "Writing the notices of the libraries in velmora.exe"
        VERBATIM)
    add_custom_target(velmora_notices DEPENDS ${_velmora_notices})
    install(FILES ${_velmora_notices} DESTINATION .)
else()
    message(WARNING "Debian's copyright records of Qt and the libraries are not at hand: the packages will lack "
                    "THIRD-PARTY-NOTICES.txt, which their licences require")
endif()

set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Velmora)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Velmora)
set(CPACK_PACKAGE_EXECUTABLES velmora Velmora)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_PACKAGE_NAME Velmora)
set(CPACK_NSIS_DISPLAY_NAME Velmora)
set(CPACK_NSIS_INSTALLED_ICON_NAME velmora.exe)
set(CPACK_NSIS_MUI_ICON ${CMAKE_SOURCE_DIR}/src/tray/icons/mainicon.ico)
set(CPACK_NSIS_MUI_UNIICON ${CMAKE_SOURCE_DIR}/src/tray/icons/mainicon.ico)
if(VELMORA_HOMEPAGE)
    set(CPACK_NSIS_URL_INFO_ABOUT "${VELMORA_HOMEPAGE}")
endif()
if(VELMORA_BUGTRACKER)
    set(CPACK_NSIS_HELP_LINK "${VELMORA_BUGTRACKER}")
endif()
if(VELMORA_CONTACT)
    set(CPACK_NSIS_CONTACT "${VELMORA_CONTACT}")
endif()
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# The last page offers to start the program (a silent install shows no pages and starts nothing).
set(CPACK_NSIS_MUI_FINISHPAGE_RUN velmora.exe)

set(_velmora_uninstall_key "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora")
# - The 64-bit installer stub: the program is 64-bit, and per machine under "Program Files".
# - The setup program carries the version information velmora.exe carries (src/app/velmora.rc).
# - The last page starts the program through Explorer, so that it runs with the user's own rights,
#   not the installer's administrator rights (it would write its settings and the registry as
#   the administrator).
# - The installer keeps its folder under "Software\<vendor>\Velmora" in the registry; the
#   uninstaller removes that key, and, once it is done, the vendor's key when it is left empty.
set(CPACK_NSIS_DEFINES "
  Target amd64-unicode
  !include FileFunc.nsh
  VIProductVersion ${PROJECT_VERSION}.0
  VIFileVersion ${PROJECT_VERSION}.0
  VIAddVersionKey /LANG=1033 ProductName Velmora
  VIAddVersionKey /LANG=1033 CompanyName \"${VELMORA_VENDOR}\"
  VIAddVersionKey /LANG=1033 FileDescription \"Velmora ${PROJECT_VERSION} Setup\"
  VIAddVersionKey /LANG=1033 FileVersion ${PROJECT_VERSION}
  VIAddVersionKey /LANG=1033 ProductVersion ${PROJECT_VERSION}
  VIAddVersionKey /LANG=1033 LegalCopyright \"Copyright ${VELMORA_VENDOR}. Licence: ${VELMORA_LICENSE}\"
  !define MUI_FINISHPAGE_RUN_FUNCTION VelmoraStartAsUser
  Function VelmoraStartAsUser
    Exec '\"$WINDIR\\explorer.exe\" \"$INSTDIR\\velmora.exe\"'
  FunctionEnd
  Function un.onUninstSuccess
    DeleteRegKey /ifempty SHCTX \"Software\\${VELMORA_VENDOR}\"
  FunctionEnd")
# The installed-programs entry: its size, and that it can be neither changed nor repaired, as the
# numbers Windows reads (the generic script writes them as text).
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "
  \${GetSize} \"$INSTDIR\" \"/S=0K\" $0 $1 $2
  WriteRegDWORD SHCTX \"${_velmora_uninstall_key}\" EstimatedSize $0
  WriteRegDWORD SHCTX \"${_velmora_uninstall_key}\" NoModify 1
  WriteRegDWORD SHCTX \"${_velmora_uninstall_key}\" NoRepair 1")
# What the program itself leaves in its folder and the registry: the settings it writes beside
# itself, Qt's own settings (the file dialogs' history) under the program's name, and its
# start-at-logon entry while that still names the program being removed (the same user may have
# started another copy at logon since). A per-user VirtualStore copy of the settings is the
# user's and stays.
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS [=[
  Delete "$INSTDIR\settings.ini"
  DeleteRegKey HKCU "Software\Velmora"
  ReadRegStr $0 HKCU "Software\Microsoft\Windows\CurrentVersion\Run" "Rezaradov"
  StrCmp $0 "$\"$INSTDIR\velmora.exe$\"" velmora_remove_run 0
  StrCmp $0 "$INSTDIR\velmora.exe" velmora_remove_run velmora_keep_run
  velmora_remove_run:
    DeleteRegValue HKCU "Software\Microsoft\Windows\CurrentVersion\Run" "Rezaradov"
  velmora_keep_run:]=])
# The zip holds the files themselves, not a folder around them (CPACK_PROJECT_CONFIG_FILE is read
# once per generator).
set(_velmora_cpack_config ${CMAKE_BINARY_DIR}/VelmoraCPackOptions.cmake)
file(WRITE ${_velmora_cpack_config} [=[
if(CPACK_GENERATOR STREQUAL "ZIP")
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
endif()
]=])
set(CPACK_PROJECT_CONFIG_FILE ${_velmora_cpack_config})
# The commands above hold quotes and backslashes.
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
