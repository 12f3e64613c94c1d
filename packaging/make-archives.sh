#!/usr/bin/env bash
# Writes the release archives of one build into OUT_DIR:
#   rpkg-patcher-VERSION-win32.zip, rpkg-patcher-VERSION-win64.zip,
#   rpkg-patcher-VERSION-linux-ARCH.tar.gz and SHA256SUMS.
#
#   make-archives.sh NATIVE_BUILD WIN32_BUILD WIN64_BUILD OUT_DIR
#
# The builds must be done already (make dist and make test build them). Two runs over the same
# builds, and two builds of the same commit, give byte-identical archives: every file's time is
# the commit's (SOURCE_DATE_EPOCH when set), owners are 0, modes are fixed, entries are sorted,
# gzip stores no name or time, and the programs carry no link time (the Windows builds link with
# --no-insert-timestamp and are stripped with the time stamp 0; the ELF build ID is a hash of the
# contents).
set -euo pipefail
native="$(realpath "$1")"
win32="$(realpath "$2")"
win64="$(realpath "$3")"
mkdir -p "$4"
out="$(realpath "$4")"
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(dirname "$here")"

# The zips are written by rpkg pack's zip writer, built into the native build as rpkg-zip.
[ -x "$native/rpkg-zip" ] || {
    echo "make-archives.sh: no $native/rpkg-zip (build the native build first)" >&2
    exit 1
}
version="$(cat "$native/VERSION")"
commit="$(sed -n 's/^#define RPKG_COMMIT "\(.*\)"$/\1/p' "$native/generated/build_commit.h")"
[ -n "$version" ] && [ -n "$commit" ] || {
    echo "make-archives.sh: no version in $native (configure it first)" >&2
    exit 1
}
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH="$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || true)"
    # Outside a checkout: 1980-01-01, the earliest time a zip can hold.
    [ -n "$SOURCE_DATE_EPOCH" ] || SOURCE_DATE_EPOCH=315532800
fi
export SOURCE_DATE_EPOCH

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT

# A read-me with its placeholders filled in; CRLF line ends for Windows' Notepad when asked.
readme() { # TEMPLATE TARGET [crlf] KEY=VALUE...
    local template="$1" target="$2" crlf="$3"
    shift 3
    local expr=(-e "s|@VERSION@|$version|g" -e "s|@COMMIT@|$commit|g")
    for kv in "$@"; do expr+=(-e "s|@${kv%%=*}@|${kv#*=}|g"); done
    sed "${expr[@]}" "$template" >"$target"
    [ "$crlf" = crlf ] && sed -i 's/$/\r/' "$target"
    return 0
}

# Fixed modes, whatever the umask: directories and programs 755, the rest 644.
fix_modes() {
    find "$1" -type d -exec chmod 755 {} +
    find "$1" -type f -exec chmod 644 {} +
    local f
    for f in "${@:2}"; do chmod 755 "$f"; done
}

archives=()

# Linux: an installation prefix, as make install lays it out.
arch="$(uname -m)"
name="rpkg-patcher-$version-linux-$arch"
root="$stage/$name"
mkdir -p "$root/bin" "$root/lib" "$root/include" "$root/share/man/man1" \
    "$root/share/bash-completion/completions"
cp "$native/rpkg" "$root/bin/rpkg"
cp "$native/librpkgpatch.so" "$root/lib/librpkgpatch.so"
strip --strip-debug "$root/bin/rpkg" "$root/lib/librpkgpatch.so"
cp -r "$source_dir/include/rpkgpatch" "$root/include/"
cp "$native/rpkg.1" "$root/share/man/man1/rpkg.1"
cp "$native/rpkg.bash" "$root/share/bash-completion/completions/rpkg"
readme "$here/README-linux.txt" "$root/README.txt" lf "ARCH=$arch"
fix_modes "$root" "$root/bin/rpkg" "$root/lib/librpkgpatch.so"
tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
    --format=gnu -C "$stage" -cf - "$name" | gzip -9 -n >"$out/$name.tar.gz"
archives+=("$name.tar.gz")

# Windows: one flat folder, rpkg.exe beside the DLL.
for preset in win32 win64; do
    build="$win32"
    triple=i686-w64-mingw32
    bits=32-bit
    if [ "$preset" = win64 ]; then
        build="$win64"
        triple=x86_64-w64-mingw32
        bits=64-bit
    fi
    name="rpkg-patcher-$version-$preset"
    root="$stage/$name"
    mkdir -p "$root"
    cp "$build/bin/rpkg.exe" "$build/bin/rpkgpatch.dll" "$build/bin/rpkg-host.exe" "$root/"
    # strip writes a new PE time stamp, the current time unless SOURCE_DATE_EPOCH says
    # otherwise; 0, as the linker leaves it.
    SOURCE_DATE_EPOCH=0 "$triple-strip" --strip-debug "$root/rpkg.exe" "$root/rpkgpatch.dll" \
        "$root/rpkg-host.exe"
    readme "$here/README-windows.txt" "$root/README.txt" crlf "WINDOWS=$bits"
    # The command reference (docs/reference.md), where Windows has no manual page: made by the
    # build's own rpkg from the same help texts as rpkg.exe's, with CR LF line ends for Notepad.
    "$native/rpkg" help --markdown | sed 's/$/\r/' >"$root/reference.txt"
    fix_modes "$root" "$root/rpkg.exe" "$root/rpkgpatch.dll" "$root/rpkg-host.exe"
    "$native/rpkg-zip" "$out/$name.zip" "$stage" "$name"
    archives+=("$name.zip")
done

(cd "$out" && sha256sum "${archives[@]}" >SHA256SUMS)
(cd "$out" && ls -l "${archives[@]}" SHA256SUMS)
