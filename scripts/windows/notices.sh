#!/usr/bin/env bash
# The licence notices of what the linker put into velmora.exe, as THIRD-PARTY-NOTICES.txt:
#   notices.sh LINK-MAP OUT VELMORA-VERSION [VELMORA-HOMEPAGE]
# The linker's map names every archive member it took. Each archive belongs to one of the
# libraries below, whose copyright holders and licences come from Debian's records of the very
# source packages the Windows build compiles (the machine-readable copyright files under
# /usr/share/doc, and Debian's common licences for the full texts). An archive no entry here
# claims fails the build: a library added to the program must bring its notice.
set -euo pipefail

map="$1"
out="$2"
version="$3"
homepage="${4:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
doc=/usr/share/doc
common=/usr/share/common-licenses
sysroot="$(readlink -f /usr/x86_64-w64-mingw32/lib)"
gccdir="$(dirname "$(readlink -f "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")")"

fail() {
    echo "notices.sh: $*" >&2
    exit 1
}
[[ -f "$map" ]] || fail "no link map $map"

# "archive member" for each member the linker took, and "object -" for each object file it loaded
# from the system (the program's own objects are named relative to the build folder).
taken="$(awk '
    /^Archive member included/ { members = 1; next }
    /^(Allocating common symbols|Discarded input sections|Memory Configuration)/ { members = 0 }
    members && match($0, /^[^ (][^(]*\([^)]+\)/) {
        entry = substr($0, 1, RLENGTH - 1)
        i = index(entry, "(")
        print substr(entry, 1, i - 1) " " substr(entry, i + 1)
    }
    /^LOAD \/.*\.o(bj)?$/ { print $2 " -" }
' "$map" | sort -u)"
[[ -n "$taken" ]] || fail "the link map $map names no archive member"

version_of() { dpkg-query -W -f='${source:Package} ${source:Version}' "$1" 2>/dev/null || fail "$1 is not installed"; }

qt_paths=(src/corelib/kernel/qobject.cpp)
jpeg_paths=()
png_paths=()
zlib_paths=()
gcc=0
mingw_paths=()
while read -r archive member; do
    name="$(basename "$archive")"
    dir="$(readlink -m "$(dirname "$archive")")"
    source="${member%.obj}"
    if [[ "$member" == - ]]; then
        # An object file loaded whole: the runtimes' start-up code, or one of the program's or
        # Qt's own objects (Qt's are covered by its section).
        source="$name"
        [[ "$dir" == "$sysroot" || "$dir" == "$gccdir" ]] || continue
    fi
    if [[ "$dir" == "$gccdir" ]]; then
        # libgcc, libstdc++ and the rest of GCC's runtime, and its start-up objects.
        gcc=1
        continue
    fi
    if [[ "$dir" == "$sysroot" ]]; then
        # The MinGW-w64 C runtime: its start-up code, its static parts (the number conversions
        # come from gdtoa), the POSIX threads library and the import libraries of the system's
        # DLLs.
        case "$name" in
        libwinpthread.a | libpthread.a) mingw_paths+=(mingw-w64-libraries/winpthreads/src/x) ;;
        crt*.o | dllcrt*.o | libmingw32.a) mingw_paths+=(mingw-w64-crt/crt/x) ;;
        libmingwex.a)
            case "$source" in
            *gdtoa* | *dtoa* | *strtod* | *strtof* | *g_fmt* | *gmisc* | *hexnan* | *smisc* | *_sum.o | *_ulp.o)
                mingw_paths+=(mingw-w64-crt/gdtoa/x) ;;
            *) mingw_paths+=(mingw-w64-crt/misc/x) ;;
            esac
            ;;
        *) mingw_paths+=(mingw-w64-crt/lib-common/x) ;;
        esac
        continue
    fi
    case "$name" in
    libvelmora_*.a) ;;
    libQt6*.a | libq*.a)
        # Qt's modules and plugins, and what Qt itself took from others into a member.
        case "$source" in
        pcre2_*) qt_paths+=("src/3rdparty/pcre2/src/$source") ;;
        bignum.cc | bignum-dtoa.cc | cached-powers.cc | double-to-string.cc | fast-dtoa.cc | fixed-dtoa.cc | \
            string-to-double.cc | strtod.cc | diy-fp.cc)
            qt_paths+=("src/3rdparty/double-conversion/$source") ;;
        adler32.c | compress.c | crc32.c | deflate.c | gzclose.c | gzlib.c | gzread.c | gzwrite.c | infback.c | \
            inffast.c | inflate.c | inftrees.c | trees.c | uncompr.c | zutil.c)
            qt_paths+=("src/3rdparty/zlib/src/$source") ;;
        png*.c) qt_paths+=("src/3rdparty/libpng/$source") ;;
        qcryptographichash.cpp)
            qt_paths+=(src/3rdparty/sha3/x src/3rdparty/md5/md5.cpp src/3rdparty/md4/md4.cpp
                src/3rdparty/rfc6234/x src/3rdparty/sha1/sha1.cpp src/3rdparty/blake2/x) ;;
        qmessageauthenticationcode.cpp) qt_paths+=(src/3rdparty/rfc6234/x src/3rdparty/blake2/x) ;;
        qcbor*.cpp) qt_paths+=(src/3rdparty/tinycbor/x) ;;
        qeasingcurve.cpp) qt_paths+=(src/3rdparty/easing/x) ;;
        qlocale.cpp) qt_paths+=(src/corelib/text/qlocale_data_p.h) ;;
        qunicodetables.cpp | qchar.cpp) qt_paths+=(src/corelib/text/qunicodetables.cpp) ;;
        qpdf.cpp) qt_paths+=(src/3rdparty/icc/sRGB2014.icc) ;;
        qhash.cpp | qgrayraster.c | qimagescale.cpp | qregion.cpp)
            qt_paths+=("$(case "$source" in qhash.cpp) echo src/corelib/tools ;; *) echo src/gui/painting ;; esac)/$source") ;;
        esac
        ;;
    libjpeg.a) jpeg_paths+=("$source") ;;
    libpng*.a) png_paths+=("$source") ;;
    libz.a) zlib_paths+=("${source%.c}.c") ;;
    *) fail "velmora.exe holds $name ($member), which no notice covers: add it to $0" ;;
    esac
done <<<"$taken"

unique() { printf '%s\n' "$@" | sort -u | tr '\n' ' '; }
# section TITLE COPYRIGHT-FILE PATHS...: the holders and licence texts of those source files.
section() {
    local title="$1" file="$2"
    shift 2
    printf '\n%s\n%s\n\n' "$title" "$(printf '%*s' ${#title} '' | tr ' ' '=')"
    awk -v paths="$(unique "$@")" -v common="$common" -f "$here/dep5.awk" "$file" ||
        fail "reading $file failed"
}

{
    cat <<EOF
Velmora $version for Windows: the notices of the software built into velmora.exe
==================================================================================

velmora.exe is Velmora, free software under the GNU General Public License, version 3 or
(at your option) any later version: see COPYING.txt beside it. It is linked statically with
the libraries below. Each is named with the Debian source package it was built from; the
copyright holders and licences of the parts the program holds are those Debian records for
that source package, followed by the full text of each licence.
EOF
    qt="$(version_of qt6-base-dev)"
    cat <<EOF

Qt
==

Built from Debian's source package ${qt% *}, version ${qt#* } (upstream: qtbase, from
https://download.qt.io/archive/qt/). Qt is used under the GNU Lesser General Public License,
version 3 (below; it adds to the GNU General Public License, version 3, in COPYING.txt). The
source of this Qt is that source package: \`apt-get source ${qt% *}=${qt#* }\` on Debian, or
https://snapshot.debian.org/package/${qt% *}/${qt#* }/. The options it was configured with are
in Velmora's source, in scripts/windows/program.sh, and as Velmora's complete source is
available under the GPL, you may rebuild velmora.exe with a modified Qt.
EOF
    [[ -z "$homepage" ]] || printf "Velmora's source: %s\n" "$homepage"
    section "Qt: its own code and what it includes from others" "$doc/libqt6core6/copyright" "${qt_paths[@]}"
    if ((${#jpeg_paths[@]})); then
        v="$(version_of libjpeg62-turbo-dev)"
        section "libjpeg-turbo (${v% *} ${v#* }): the JPEG reader" "$doc/libjpeg62-turbo/copyright" "${jpeg_paths[@]}"
        printf '%s\n' "This software is based in part on the work of the Independent JPEG Group."
    fi
    if ((${#png_paths[@]})); then
        v="$(version_of libpng-dev)"
        section "libpng (${v% *} ${v#* }): the PNG images inside icons" "$doc/libpng16-16/copyright" "${png_paths[@]}"
    fi
    if ((${#zlib_paths[@]})); then
        v="$(version_of zlib1g-dev)"
        section "zlib (${v% *} ${v#* }): the compression under libpng" "$doc/zlib1g/copyright" "${zlib_paths[@]}"
    fi
    if ((${#mingw_paths[@]})); then
        v="$(version_of mingw-w64-x86-64-dev)"
        section "The MinGW-w64 runtime (${v% *} ${v#* })" "$doc/mingw-w64-x86-64-dev/copyright" "${mingw_paths[@]}"
    fi
    if ((gcc)); then
        v="$(version_of gcc-mingw-w64-x86-64-posix-runtime)"
        title="GCC's runtime libraries: libgcc and libstdc++ (${v% *} ${v#* })"
        printf '\n%s\n%s\n\n' "$title" "$(printf '%*s' ${#title} '' | tr ' ' '=')"
        cat <<EOF
Copyright: Free Software Foundation, Inc.
License: GPL-3+ with the GCC Runtime Library Exception, version 3.1 (the GPL's text is in
COPYING.txt; the exception follows).

EOF
        awk '/^GCC RUNTIME LIBRARY EXCEPTION$/ { on = 1 } on && /^2\. No Weakening of GCC Copyleft\./ { last = 1 }
             on { print } last && /^$/ && ++blank == 2 { exit }' "$doc/gcc-mingw-w64-base/copyright"
    fi
} | sed 's/$/\r/' >"$out.tmp"
mv "$out.tmp" "$out"
