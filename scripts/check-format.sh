#!/usr/bin/env bash
# Fails, naming each file, when a C++ file of the tree differs from what clang-format makes of it
# with the checked-in .clang-format. Debian 12's clang-format (14) is the reference, and the only
# version this check runs with: another version formats a few constructs differently (Debian 13's
# 19 formats a dozen files otherwise), so a tree formatted by one would fail with the other.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root" || exit 1
formatter=clang-format-14
if ! command -v "$formatter" >/dev/null; then
    formatter=clang-format
    command -v "$formatter" >/dev/null || { echo "check-format: clang-format 14 is not installed" >&2; exit 1; }
    version="$("$formatter" --version)"
    [[ $version =~ version\ 14\. ]] || { echo "check-format: needs clang-format 14, found: $version" >&2; exit 1; }
fi
status=0
checked=0
while IFS= read -r -d '' file; do
    checked=$((checked + 1))
    if ! "$formatter" --dry-run --Werror "$file" >/dev/null 2>&1; then
        echo "check-format: not formatted: ${file#./} ($formatter -i ${file#./})" >&2
        status=1
    fi
done < <(find src tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) -type f -print0 | sort -z)
# An empty list is a broken check, not a formatted tree (a root without /dev/fd, for one, reads
# nothing through the process substitution above).
[ "$checked" -gt 0 ] || { echo "check-format: found no C++ file to check" >&2; exit 1; }
[ "$status" = 0 ] && echo "check-format: every C++ file is formatted ($checked files, $formatter)"
exit "$status"
