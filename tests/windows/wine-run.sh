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
exec 9>"$prefix.lock"
flock 9
if [ ! -f "$prefix/.rpkg-ready" ]; then
    "$server" -k 2>/dev/null || true
    rm -rf "$prefix"
    mkdir -p "$prefix"
    "$server" -p60
    started=$(date +%s%N)
    "$loader" wineboot -i >"$prefix.log" 2>&1 || {
        cat "$prefix.log" >&2
        exit 1
    }
    touch "$prefix/.rpkg-ready"
    echo "wine-run.sh: created the $arch prefix $prefix in $((($(date +%s%N) - started) / 1000000)) ms" >&2
fi
# A server that stays for 60 s after its last client; one that runs already is kept.
"$server" -p60 2>/dev/null || true
flock -u 9
exec 9>&-

exec "$loader" "$@"
