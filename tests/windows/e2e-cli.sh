#!/usr/bin/env bash
# Runs the end-to-end cases of tests/data/e2e through a command that makes one call of an entry
# point, `COMMAND... plain|patch PACKAGE FOLDER TEMP DICT` (`rpkg host`, or rpkg-host.exe under
# Wine), and checks the package, the console bytes and the files left behind. The progress function
# is the command's own; rpkg-host.exe --case checks it.
#
# Usage: e2e-cli.sh [--windows] CASES_DIR WORK_DIR [--only NAME] -- COMMAND...
#   --windows  pass Wine paths (Z:\...) and expect the console in text mode ("\n" as "\r\n")
set -uo pipefail

windows=0
if [ "${1:-}" = --windows ]; then
    windows=1
    shift
fi
cases="$1"
work="$2"
shift 2
only=""
if [ "${1:-}" = --only ]; then
    only="$2"
    shift 2
fi
[ "${1:-}" = -- ] && shift
[ "$#" -gt 0 ] || {
    echo "usage: e2e-cli.sh [--windows] CASES_DIR WORK_DIR [--only NAME] -- COMMAND..." >&2
    exit 2
}

winpath() {
    if [ "$windows" = 1 ]; then
        printf 'Z:%s' "${1//\//\\}"
    else
        printf '%s' "$1"
    fi
}

passed=0
failed=0
for dir in "$cases"/*/; do
    name="$(basename "$dir")"
    [ -f "$dir/case.txt" ] || continue
    [ -n "$only" ] && [ "$name" != "$only" ] && continue
    w="$work/$name"
    rm -rf "$w"
    mkdir -p "$w"
    variant="" result="" temp=temp.rpkg dict=dict.txt exists="" absent=""
    while read -r key rest; do
        case "$key" in
            variant) variant="$rest" ;;
            result) result="$rest" ;;
            temp) temp="$rest" ;;
            dict) dict="$rest" ;;
            folder-empty) mkdir -p "$w/folder" ;;
            exists) exists="$exists $rest" ;;
            absent) absent="$absent $rest" ;;
        esac
    done < <(grep -v '^#' "$dir/case.txt")
    cp "$dir/package.rpkg" "$w/package.rpkg"
    [ -f "$dir/dict.txt" ] && cp "$dir/dict.txt" "$w/dict.txt"
    [ -d "$dir/folder" ] && cp -r "$dir/folder" "$w/folder"

    problems=()
    LC_ALL=C "$@" "$variant" "$(winpath "$w/package.rpkg")" "$(winpath "$w/folder")" \
        "$(winpath "$w/$temp")" "$(winpath "$w/$dict")" >"$w.console" 2>"$w.stderr"
    status=$?
    [ "$status" = 0 ] || problems+=("exit status $status: $(head -c 300 "$w.stderr")")
    case "$result" in
        rebuilt) expected="$dir/expected.rpkg" ;;
        *) expected="$dir/package.rpkg" ;;
    esac
    if ! cmp -s "$expected" "$w/package.rpkg"; then
        problems+=("package differs from $(basename "$expected"): $(cmp "$expected" "$w/package.rpkg" 2>&1 | head -1)")
    fi
    if [ -f "$dir/console.bin" ]; then
        if [ "$windows" = 1 ]; then
            perl -pe 's/\n/\r\n/g' "$dir/console.bin" >"$w.expected-console"
        else
            cp "$dir/console.bin" "$w.expected-console"
        fi
        cmp -s "$w.expected-console" "$w.console" ||
            problems+=("console differs: expected $(od -An -c "$w.expected-console" | tr -s ' ' | head -c 200), got $(od -An -c "$w.console" | tr -s ' ' | head -c 200)")
    fi
    for f in $exists; do [ -e "$w/$f" ] || problems+=("$f should exist"); done
    for f in $absent; do [ -e "$w/$f" ] && problems+=("$f should not exist"); done

    if [ "${#problems[@]}" = 0 ]; then
        echo "ok   $name"
        passed=$((passed + 1))
    else
        echo "FAIL $name"
        printf '     %s\n' "${problems[@]}"
        failed=$((failed + 1))
    fi
done
echo "$passed passed, $failed failed"
[ "$failed" = 0 ] && [ "$passed" -gt 0 ]
