#!/usr/bin/env bash
# Fails, naming each file, when a C++ file of the tree differs from what clang-format makes of it
# with the checked-in .clang-format. Debian 12's clang-format (14) is the reference: another
# version formats a few constructs differently.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root" || exit 1
command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed" >&2; exit 1; }
status=0
while IFS= read -r -d '' file; do
    if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
        echo "check-format: not formatted: ${file#./} (clang-format -i ${file#./})" >&2
        status=1
    fi
done < <(find src tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) -type f -print0 | sort -z)
[ "$status" = 0 ] && echo "check-format: every C++ file is formatted"
exit "$status"
