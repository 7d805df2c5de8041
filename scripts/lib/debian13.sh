#!/usr/bin/env bash
# Velmora on Debian 13 from a Debian 12 machine: a Debian 13 root with every package the Linux
# tests need, kept in ~/.cache/velmora, and the tree built and tested inside it.
#
#   debian13.sh prepare            makes the root, or remakes it when the package list changed
#   debian13.sh test [CTEST-ARG...] builds this tree in the root and runs its Linux suites there
#                                   (ctest's arguments narrow them, e.g. -L shell, -R shell.xfce)
#   debian13.sh run COMMAND        runs a command in the root, in the tree (read-only at
#                                   /velmora/source; the build folder is /velmora/build)
#
# VELMORA_OTHER_RELEASE_DEB names a Debian package built on this machine, which the package test
# then installs and uses in the root too.
#
# Needs root (mounts and chroot) and debootstrap; as another user it runs itself through sudo,
# and without sudo it exits with 77 and says why. The root is made once from Debian's minimal
# base (the same archive as this machine's, release trixie) and the packages of common.sh, and
# stays untouched afterwards: every run gets a writable layer of its own (overlayfs) that is
# thrown away at its end, so what a test installs or removes as root never reaches the next run.
# The build folder, one per source tree, is kept between runs so a later run only builds what
# changed. Runs of several trees wait for each other (one lock), as their shells would clash.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=common.sh
source "$here/common.sh"

suite=trixie
cache="${VELMORA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora}"
root="$cache/debian-13-root"
export VELMORA_CACHE="$cache"

if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
        exec sudo --preserve-env=VELMORA_CACHE,VELMORA_TEST_RUN,VELMORA_REQUIRE_TOOLS,VELMORA_OTHER_RELEASE_DEB "$0" "$@"
    fi
    echo "debian13: skipped: the Debian 13 root needs root (mounts and chroot), and sudo is not available without a password" >&2
    exit 77
fi

# The packages the Linux suites need on Debian 13: those of common.sh without what only the
# Windows build uses, under the names Debian 13 gives them.
root_packages() {
    local pkg windows=" ${VELMORA_WINDOWS_PACKAGES[*]} "
    for pkg in "${VELMORA_RUN_PACKAGES[@]}" "${VELMORA_TEST_PACKAGES[@]}"; do
        [[ $windows == *" $pkg "* ]] || velmora_package_name "$suite" "$pkg"
    done | sort -u
}

# The mirror this machine installs from.
mirror() {
    local uri
    uri="$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null)"
    [ -n "$uri" ] || uri="$(awk '/^deb / { print $2; exit }' /etc/apt/sources.list 2>/dev/null)"
    echo "${uri:-http://deb.debian.org/debian}"
}

mounted=()
root_env=()
# attach DIR: what a booted system has, on the root at DIR: /proc, /sys, a /dev of its own
# (with /dev/fd, which bash's process substitution needs), a fresh /tmp, and the tree.
attach() {
    local dir="$1" d
    mount -t proc proc "$dir/proc" && mounted+=("$dir/proc")
    mount -t sysfs sys "$dir/sys" && mounted+=("$dir/sys")
    mount -t tmpfs -o mode=755 dev "$dir/dev" && mounted+=("$dir/dev")
    for d in null zero full random urandom tty; do
        touch "$dir/dev/$d" && mount --bind "/dev/$d" "$dir/dev/$d" && mounted+=("$dir/dev/$d")
    done
    mkdir -p "$dir/dev/shm" "$dir/dev/pts"
    mount -t tmpfs -o mode=1777 shm "$dir/dev/shm" && mounted+=("$dir/dev/shm")
    mount -t devpts -o newinstance,ptmxmode=0666 devpts "$dir/dev/pts" && mounted+=("$dir/dev/pts")
    ln -sf pts/ptmx "$dir/dev/ptmx"
    ln -sfn /proc/self/fd "$dir/dev/fd"
    ln -sfn /proc/self/fd/0 "$dir/dev/stdin"
    ln -sfn /proc/self/fd/1 "$dir/dev/stdout"
    ln -sfn /proc/self/fd/2 "$dir/dev/stderr"
    mount -t tmpfs -o mode=1777 tmp "$dir/tmp" && mounted+=("$dir/tmp")
    mkdir -p "$dir/velmora/source"
    mount --bind -o ro "$VELMORA_ROOT" "$dir/velmora/source" && mounted+=("$dir/velmora/source")
    cp /etc/resolv.conf "$dir/etc/resolv.conf"
}

# Unmounts, the last mounted first; lazily, so that a process a test left behind (which the test
# command names and ends) does not keep the mounts.
detach() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null; done
    mounted=()
}

# remove DIR: removes a folder of an earlier root or run, first unmounting whatever is still
# mounted below it (a run that was killed): a bind mount is on the same file system, so
# --one-file-system alone would not keep rm out of the tree or the kept build folder.
remove() {
    local dir="$1" m
    [ -e "$dir" ] || return 0
    awk -v d="$dir/" 'index($2 "/", d) == 1 { print $2 }' /proc/self/mounts | sort -r |
        while read -r m; do umount -l "$m"; done
    if awk -v d="$dir/" 'index($2 "/", d) == 1 { found = 1 } END { exit !found }' /proc/self/mounts; then
        echo "debian13: $dir is still mounted; not removed" >&2
        return 1
    fi
    rm -rf --one-file-system "$dir"
}

# in_root DIR SCRIPT [ARG...]: runs a bash script in the root at DIR with a clean environment, the
# test run's mark and tool requirement passed on.
in_root() {
    local dir="$1"
    shift
    chroot "$dir" /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        ${VELMORA_TEST_RUN:+VELMORA_TEST_RUN="$VELMORA_TEST_RUN"} \
        ${VELMORA_REQUIRE_TOOLS:+VELMORA_REQUIRE_TOOLS="$VELMORA_REQUIRE_TOOLS"} \
        VELMORA_ROOT=/velmora/source VELMORA_BUILD=/velmora/build "${root_env[@]}" \
        bash -c "$@"
}

# Makes the root when missing or when its package list changed (the stamp holds the list's hash,
# and the list itself is kept beside it). Packages only added to the list are installed into the
# root as it is; when one was taken off, the root is made anew, so that it holds what the list
# says and no more. The minimal base and the downloaded packages are kept, so a remake installs
# without downloading.
prepare() {
    local list hash added
    list="$(root_packages)"
    hash="$(printf '%s\n' "$suite" "$list" | sha256sum | cut -d' ' -f1)"
    [ -d "$root" ] && [ "$(cat "$root.stamp" 2>/dev/null)" = "$hash" ] && return 0
    mkdir -p "$cache/debian-13-archives/partial"
    if [ -d "$root" ] && [ -f "$root.packages" ] && [ -z "$(comm -23 "$root.packages" <(echo "$list"))" ]; then
        added="$(comm -13 "$root.packages" <(echo "$list"))"
        velmora_say "adding to the Debian 13 root: $(echo $added)"
        if install_into "$root" "$added"; then
            echo "$list" >"$root.packages" && echo "$hash" >"$root.stamp"
            return 0
        fi
        echo "debian13: adding failed; making the root anew" >&2
    fi
    command -v debootstrap >/dev/null || velmora_install debootstrap || return 1
    local base="$cache/debian-13-minbase.tar"
    if [ ! -s "$base" ]; then
        velmora_say "making a minimal Debian 13 base (debootstrap)"
        local tmp
        tmp="$(mktemp -d "$cache/debian-13-base.XXXXXX")"
        debootstrap --variant=minbase "$suite" "$tmp" "$(mirror)" >"$cache/debian-13-debootstrap.log" 2>&1 ||
            { echo "debian13: debootstrap failed, see $cache/debian-13-debootstrap.log" >&2; rm -rf "$tmp"; return 1; }
        tar -C "$tmp" -cf "$base.part" . && mv "$base.part" "$base"
        rm -rf --one-file-system "$tmp"
    fi
    velmora_say "making the Debian 13 root in $root"
    local new="$root.new"
    remove "$new" || return 1
    mkdir -p "$new" && tar -C "$new" -xf "$base" && chmod 755 "$new" || return 1
    rm -f "$new/etc/apt/sources.list"
    printf 'Types: deb\nURIs: %s\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\nTypes: deb\nURIs: http://deb.debian.org/debian-security\nSuites: %s-security\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "$(mirror)" "$suite" "$suite" "$suite" >"$new/etc/apt/sources.list.d/debian.sources"
    install_into "$new" "$list" || { echo "debian13: installing the packages in the Debian 13 root failed" >&2; return 1; }
    remove "$root" && mv "$new" "$root" && echo "$list" >"$root.packages" && echo "$hash" >"$root.stamp"
}

# install_into DIR PACKAGES: installs the packages (one a word) into the root at DIR with
# common.sh's own installer, the downloaded packages kept for the next time.
install_into() {
    local dir="$1" status
    trap detach EXIT
    attach "$dir"
    mount --bind "$cache/debian-13-archives" "$dir/var/cache/apt/archives" && mounted+=("$dir/var/cache/apt/archives")
    # shellcheck disable=SC2086 # one package a word
    in_root "$dir" 'source /velmora/source/scripts/lib/common.sh && velmora_install "$@"' _ $2
    status=$?
    detach
    trap - EXIT
    return "$status"
}

# run COMMAND: the command in a throw-away writable layer over the root, the tree's build folder
# kept beside the root.
run() {
    exec 9>"$cache/debian-13.lock"
    flock -n 9 || { velmora_say "waiting for another Debian 13 run to end"; flock 9; }
    prepare || return 1
    local key layer
    key="$(printf '%s' "$VELMORA_ROOT" | sha256sum | cut -c1-12)"
    layer="$(mktemp -d "$cache/debian-13-run.XXXXXX")"
    mkdir -p "$layer/upper" "$layer/work" "$layer/root" "$cache/debian-13-builds/$key"
    trap 'detach; remove "$layer"' EXIT
    mount -t overlay overlay -o "lowerdir=$root,upperdir=$layer/upper,workdir=$layer/work" "$layer/root" &&
        mounted+=("$layer/root") || return 1
    attach "$layer/root"
    mkdir -p "$layer/root/velmora/build"
    mount --bind "$cache/debian-13-builds/$key" "$layer/root/velmora/build" && mounted+=("$layer/root/velmora/build")
    # The layer goes with the run: a test may install packages as root (test_debian_package.sh).
    root_env+=(VELMORA_THROWAWAY_SYSTEM=1)
    # The package built on the machine's own release, to be installed here too.
    if [ -n "${VELMORA_OTHER_RELEASE_DEB:-}" ]; then
        mkdir -p "$layer/root/velmora/other-release"
        mount --bind -o ro "$(dirname "$VELMORA_OTHER_RELEASE_DEB")" "$layer/root/velmora/other-release" &&
            mounted+=("$layer/root/velmora/other-release") || return 1
        root_env+=(VELMORA_OTHER_RELEASE_DEB="/velmora/other-release/$(basename "$VELMORA_OTHER_RELEASE_DEB")")
    fi
    in_root "$layer/root" "cd /velmora/source && $*"
}

case "${1:-}" in
prepare)
    mkdir -p "$cache"
    exec 9>"$cache/debian-13.lock"
    flock 9
    prepare
    ;;
run)
    shift
    mkdir -p "$cache"
    run "$@"
    ;;
test)
    shift
    mkdir -p "$cache"
    # The same build and suites as on this machine; ctest's own arguments narrow the suites.
    narrow=""
    [ $# -eq 0 ] || narrow="$(printf '%q ' "$@")"
    run 'source scripts/lib/common.sh && velmora_build -DVELMORA_BUILD_TESTS=ON -DVELMORA_BUILD_GUI=ON -DVELMORA_BUILD_BENCH=ON &&
        ctest --test-dir "$VELMORA_BUILD" --output-on-failure --no-tests=error -j "$(nproc)" '"$narrow"
    ;;
*)
    sed -n '2,18p' "$0"
    exit 2
    ;;
esac
