# Cross build for 64-bit Windows with Debian's MinGW-w64 (POSIX thread model) and Wine as the
# emulator that runs the test programs, also at build time for gtest_discover_tests.
#
# libjpeg-turbo, zlib, libpng and GoogleTest for this target are not packaged;
# scripts/windows/deps.sh builds them from Debian's sources into VELMORA_MINGW_PREFIX, where
# find_package finds them like any installed package.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_velmora_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_velmora_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_velmora_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_velmora_triplet}-windres)

# The programs must run from any folder under Wine or Windows without MinGW's DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

if(DEFINED ENV{VELMORA_MINGW_PREFIX} AND NOT "$ENV{VELMORA_MINGW_PREFIX}" STREQUAL "")
    set(_velmora_prefix_default "$ENV{VELMORA_MINGW_PREFIX}")
else()
    set(_velmora_prefix_default "$ENV{HOME}/.cache/velmora/mingw-w64-x86_64")
endif()
set(VELMORA_MINGW_PREFIX "${_velmora_prefix_default}" CACHE PATH "Where the Windows builds of libjpeg-turbo, zlib, libpng and GoogleTest are installed")

set(CMAKE_FIND_ROOT_PATH /usr/${_velmora_triplet} ${VELMORA_MINGW_PREFIX})
# Qt for Windows, when the whole program is built (scripts/windows/program.sh).
if(DEFINED ENV{VELMORA_MINGW_QT} AND NOT "$ENV{VELMORA_MINGW_QT}" STREQUAL "")
    set(VELMORA_MINGW_QT "$ENV{VELMORA_MINGW_QT}" CACHE PATH "Where Qt for Windows is installed")
endif()
if(VELMORA_MINGW_QT)
    list(APPEND CMAKE_FIND_ROOT_PATH ${VELMORA_MINGW_QT})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# deps.sh installs static libraries only (the platform files would prefer an import library
# here): no DLL then has to be found on Wine's path at run time.

# wine64 runs 64-bit programs directly; Debian keeps it outside the PATH.
find_program(VELMORA_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(VELMORA_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMORA_WINE})
endif()
