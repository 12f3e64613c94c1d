#!/usr/bin/env bash
# Checks a built DLL's export and import tables with objdump -p:
#  - exactly two exports, kavo88_function_12_patch_win32_A at ordinal 1 and
#    kavo88_function_12_win32_A at ordinal 2, by name (undecorated) and ordinal;
#  - imports only from system DLLs (no libgcc, libstdc++ or winpthread DLL beside it).
# Usage: check-exports.sh OBJDUMP DLL
set -euo pipefail
objdump="$1"
dll="$2"
dump="$("$objdump" -p "$dll")"
status=0
fail() {
    echo "FAIL: $*"
    status=1
}

base="$(sed -n 's/^Ordinal Base[[:space:]]*\([0-9]*\).*/\1/p' <<<"$dump" | head -1)"
[ -n "$base" ] || fail "no export table"

# The address table: one slot per ordinal, and no more than the two.
slots="$(sed -n '/^Export Address Table -- Ordinal Base/,/^$/p' <<<"$dump" | grep -c 'Export RVA' || true)"
[ "$slots" = 2 ] || fail "the export address table has $slots entries, not 2"

# The names with their ordinals. objdump prints "[index] name" (index = ordinal - base) or, in
# newer versions, "[index] +base[ordinal] name".
exports="$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | awk -v base="${base:-0}" '
    /^\t\[/ {
        line = $0
        if (match(line, /\+base\[ *[0-9]+\]/)) {
            ord = substr(line, RSTART, RLENGTH); gsub(/[^0-9]/, "", ord)
        } else {
            match(line, /\[ *[0-9]+\]/); ord = substr(line, RSTART, RLENGTH); gsub(/[^0-9]/, "", ord)
            ord = ord + base
        }
        name = $NF
        print ord, name
    }' | sort -n)"
expected=$'1 kavo88_function_12_patch_win32_A\n2 kavo88_function_12_win32_A'
if [ "$exports" != "$expected" ]; then
    fail "exports differ from the two entry points at ordinals 1 and 2:"
    echo "$exports" | sed 's/^/    /'
fi

# Imports: system DLLs only.
imports="$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | sort -u)"
[ -n "$imports" ] || fail "no import table"
while read -r name; do
    [ -z "$name" ] && continue
    case "$(tr '[:upper:]' '[:lower:]' <<<"$name")" in
        kernel32.dll | user32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-crt-*.dll) ;;
        *) fail "imports $name, which is not a system DLL" ;;
    esac
done <<<"$imports"

echo "exports of $(basename "$dll"):"
echo "$exports" | sed 's/^/    @/'
echo "imports: $(echo $imports)"
exit "$status"
