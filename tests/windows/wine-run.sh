#!/usr/bin/env bash
# Runs a Windows program under Wine: wine-run.sh win32|win64 PREFIX PROGRAM [ARGS...]
#
# Calls Debian's Wine loaders directly (the `wine` wrapper would try the 32-bit loader first):
# wine64 for 64-bit programs, the 32-bit loader (natively, or emulated by qemu-i386 through
# binfmt_misc where the machine cannot run 32-bit code) for 32-bit ones. The prefix is created on
# first use, under a lock, and its wineserver stays up for a while after the last program ends, so
# that a run of many tests pays for the start of Wine's services once.
set -euo pipefail
arch="$1"
prefix="$2"
shift 2

case "$arch" in
    win64) loader=/usr/lib/wine/wine64 ;;
    win32) loader=/usr/lib/wine/wine ;;
    *)
        echo "wine-run.sh: unknown architecture $arch" >&2
        exit 2
        ;;
esac
[ -x "$loader" ] || {
    echo "wine-run.sh: $loader is missing (run tests/windows/setup.sh)" >&2
    exit 2
}
server=/usr/lib/wine/wineserver64
[ -x "$server" ] || server=/usr/lib/wine/wineserver32

export WINEPREFIX="$prefix" WINEARCH="$arch" WINEDEBUG=-all WINESERVER="$server"
# No desktop, no Mono or Gecko installers: console programs only.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

mkdir -p "$(dirname "$prefix")"
# The server and Wine's own services outlive the program; they must hold neither the lock nor the
# caller's output pipes (a test runner would wait for those to close).
start_server() { "$server" -p60 </dev/null >/dev/null 2>&1 9>&- || true; }
exec 9>"$prefix.lock"
flock 9
if [ ! -f "$prefix/.rpkg-ready" ]; then
    "$server" -k </dev/null >/dev/null 2>&1 9>&- || true
    rm -rf "$prefix"
    mkdir -p "$prefix"
    start_server
    started=$(date +%s%N)
    "$loader" wineboot -i </dev/null >"$prefix.log" 2>&1 9>&- || {
        cat "$prefix.log" >&2
        exit 1
    }
    touch "$prefix/.rpkg-ready"
    echo "wine-run.sh: created the $arch prefix $prefix in $((($(date +%s%N) - started) / 1000000)) ms" >&2
fi
# A server that stays for 60 s after its last client; one that runs already is kept.
start_server
flock -u 9
exec 9>&-

# The program's output goes through files, so that nothing Wine starts on its behalf inherits
# the caller's pipes.
out="$(mktemp "$prefix.out.XXXXXX")"
err="$(mktemp "$prefix.err.XXXXXX")"
trap 'rm -f "$out" "$err"' EXIT
status=0
# RPKG_WINE_STDIN=1 hands the caller's standard input on (a program that reads "-").
if [ "${RPKG_WINE_STDIN:-0}" = 1 ]; then
    "$loader" "$@" >"$out" 2>"$err" || status=$?
else
    "$loader" "$@" </dev/null >"$out" 2>"$err" || status=$?
fi
cat "$out"
cat "$err" >&2
exit "$status"
