#!/usr/bin/env bash
# The manual pages as man shows them, with every warning groff and man can give: any warning
# fails. check.sh PAGE...
set -euo pipefail
# shellcheck source=../tests/e2e/lib.sh
source "$(dirname "$(readlink -f "$0")")/../tests/e2e/lib.sh"
needs man "the pages are checked with man (man-db)"
needs groff "the pages are checked with groff (groff-base)"

status=0
for page in "$@"; do
    # man --warnings renders at the terminal's width; 80 columns is what lintian checks with.
    out="$( { MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$page" >/dev/null; } 2>&1 )"
    out+="$(LC_ALL=C.UTF-8 groff -ww -man -z -t "$page" 2>&1)"
    if [ -n "$out" ]; then
        echo "FAIL: $page:" >&2
        echo "$out" >&2
        status=1
    else
        echo "ok: $page"
    fi
done
exit $status
