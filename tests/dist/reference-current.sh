#!/usr/bin/env bash
# docs/reference.md is the reference the built rpkg makes of its own help texts: a help text
# changed without the file, or the file edited by hand, fails here with the way to regenerate it.
#
#   reference-current.sh RPKG COMMITTED_REFERENCE
set -uo pipefail
rpkg="$1"
committed="$2"
made="$("$rpkg" help --markdown)" || {
    echo "FAIL: $rpkg help --markdown exits with $?"
    exit 1
}
if ! differences="$(diff -u --label "$committed (committed)" --label "rpkg help --markdown" \
    "$committed" <(printf '%s\n' "$made"))"; then
    echo "FAIL: $committed is not what the built rpkg makes of its help texts; regenerate it:"
    echo "  build/rpkg help --markdown >docs/reference.md"
    printf '%s\n' "$differences" | head -40
    exit 1
fi
echo "ok   $committed is what rpkg help --markdown makes"
