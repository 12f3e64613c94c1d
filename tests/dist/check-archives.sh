#!/usr/bin/env bash
# The release archives of one build (packaging/make-archives.sh), checked as a user gets them:
#  - two packings of the same builds, the second under another umask and time zone, give the
#    same bytes, and SHA256SUMS names exactly the three archives with their right sums;
#  - each archive holds what it should, owned by 0, in one folder named after the archive, the
#    zips' entries dated the commit's time;
#  - the Linux rpkg unpacked from its archive says its version as "rpkg X.Y.Z (commit C)" and
#    runs a patch and a restore on the bundled sample; its librpkgpatch.so exports both entry
#    points;
#  - each Windows archive's DLL and test host carry no link time (PE time stamp 0), the DLL's
#    exports are the two entry points, and the unpacked rpkg-host.exe, under Wine, patches the
#    sample into exactly the bytes the Linux rpkg's library call makes;
#  - each Windows archive's reference.txt is the command reference with CR LF line ends: the
#    committed docs/reference.md, and what the unpacked rpkg.exe says under Wine.
#
#   check-archives.sh NATIVE_BUILD WIN32_BUILD WIN64_BUILD WORK_DIR
set -uo pipefail
native="$(realpath "$1")"
win32="$(realpath "$2")"
win64="$(realpath "$3")"
work="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
rm -rf "$work"
mkdir -p "$work"
work="$(realpath "$work")"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
ok() { echo "ok   $*"; }

version="$(cat "$native/VERSION")"
# One time for both packings, so that a commit made between them changes nothing here.
SOURCE_DATE_EPOCH="$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || echo 315532800)"
export SOURCE_DATE_EPOCH

# ---- two packings, the same bytes ----
bash "$source_dir/packaging/make-archives.sh" "$native" "$win32" "$win64" "$work/a" >/dev/null ||
    { echo "FAIL: the first packing failed"; exit 1; }
(umask 077 && TZ=Asia/Shanghai bash "$source_dir/packaging/make-archives.sh" \
    "$native" "$win32" "$win64" "$work/b" >/dev/null) ||
    { echo "FAIL: the second packing failed"; exit 1; }
arch="$(uname -m)"
linux="rpkg-patcher-$version-linux-$arch"
expected_files="$(printf '%s\n' "$linux.tar.gz" "rpkg-patcher-$version-win32.zip" \
    "rpkg-patcher-$version-win64.zip" SHA256SUMS | LC_ALL=C sort)"
[ "$(ls "$work/a" | LC_ALL=C sort)" = "$expected_files" ] ||
    fail "the packing wrote $(ls "$work/a" | tr '\n' ' '), not $(echo $expected_files)"
same=1
for f in $expected_files; do
    cmp -s "$work/a/$f" "$work/b/$f" || { fail "$f differs between two packings"; same=0; }
done
[ "$same" = 1 ] && ok "two packings (another umask, another time zone) give the same bytes"
if (cd "$work/a" && sha256sum --quiet -c SHA256SUMS) &&
    [ "$(awk '{print $2}' "$work/a/SHA256SUMS" | LC_ALL=C sort)" = "$(grep -v SHA256SUMS <<<"$expected_files")" ]; then
    ok "SHA256SUMS holds the sums of the three archives"
else
    fail "SHA256SUMS: $(cat "$work/a/SHA256SUMS")"
fi

# ---- rpkg --version ----
# "rpkg 0.1.0 (commit 0123456789ab)", "(commit v0.1.0-3-g0123456789ab-dirty)" or "(commit unknown)".
check_version() { # LABEL RPKG
    local line commit hash
    line="$("$2" --version)" || { fail "$1 --version exits with $?"; return; }
    if [[ ! "$line" =~ ^rpkg\ ([0-9]+\.[0-9]+\.[0-9]+)\ \(commit\ ([^\ ]+)\)$ ]]; then
        fail "$1 --version says \"$line\""
        return
    fi
    [ "${BASH_REMATCH[1]}" = "$version" ] ||
        fail "$1 --version names version ${BASH_REMATCH[1]}, the build's is $version"
    commit="${BASH_REMATCH[2]}"
    if [ "$commit" != unknown ]; then
        hash="${commit%-dirty}"
        hash="${hash##*-g}"
        if ! [[ "$hash" =~ ^[0-9a-f]{7,40}$ ]] ||
            ! git -C "$source_dir" cat-file -e "$hash^{commit}" 2>/dev/null; then
            fail "$1 --version names \"$commit\", which is no commit of this repository"
            return
        fi
    fi
    ok "$1 --version: $line"
}
check_version rpkg "$native/rpkg"
"$native/rpkg" help | grep -q -- '--version .*print the version of rpkg and the commit' ||
    fail "rpkg help does not list --version as rpkg --version does"

# ---- Linux ----
mkdir -p "$work/linux"
tar -C "$work/linux" -xzf "$work/a/$linux.tar.gz" || fail "$linux.tar.gz does not unpack"
root="$work/linux/$linux"
listing="$(tar -tzf "$work/a/$linux.tar.gz" | grep -v '/$' | LC_ALL=C sort)"
expected_listing="$( (
    printf '%s\n' "$linux/README.txt" "$linux/bin/rpkg" "$linux/lib/librpkgpatch.so" \
        "$linux/share/man/man1/rpkg.1" "$linux/share/bash-completion/completions/rpkg"
    for h in "$source_dir"/include/rpkgpatch/*.h; do echo "$linux/include/rpkgpatch/$(basename "$h")"; done
) | LC_ALL=C sort)"
[ "$listing" = "$expected_listing" ] ||
    fail "$linux.tar.gz holds: $(diff <(echo "$expected_listing") <(echo "$listing") | grep '^[<>]' | tr '\n' ' ')"
owners="$(tar -tvzf "$work/a/$linux.tar.gz" --numeric-owner | awk '{print $2}' | sort -u)"
[ "$owners" = 0/0 ] || fail "$linux.tar.gz has owners $owners"
[ -x "$root/bin/rpkg" ] || fail "bin/rpkg is not executable in the archive"
check_version "the archive's bin/rpkg" "$root/bin/rpkg"
grep -q "\"rpkg $version\"" "$root/share/man/man1/rpkg.1" ||
    fail "the manual page does not name version $version"
bash -c "source '$root/share/bash-completion/completions/rpkg' && complete -p rpkg" >/dev/null ||
    fail "the archive's bash completion does not define one for rpkg"
for entry in kavo88_function_12_patch_win32_A kavo88_function_12_win32_A; do
    nm -D --defined-only "$root/lib/librpkgpatch.so" | grep -qw "$entry" ||
        fail "librpkgpatch.so does not export $entry"
done

# The bundled sample: a patch from the dictionary and the replacement file, then a restore.
"$native/rpkg_make_sample" "$work/sample" >/dev/null || fail "the sample maker failed"
round="$work/linux-round"
cp -r "$work/sample" "$round"
if (cd "$round" && "$root/bin/rpkg" -q patch game.pc_rpkg --dict translation.txt \
        --replacements replacements --backup --progress never &&
    ! cmp -s game.pc_rpkg "$work/sample/game.pc_rpkg" &&
    "$root/bin/rpkg" -q restore game.pc_rpkg &&
    cmp -s game.pc_rpkg "$work/sample/game.pc_rpkg"); then
    ok "the archive's rpkg patches the sample and puts it back"
else
    fail "the archive's rpkg did not patch and restore the sample"
fi
# The library call's result, for the Windows hosts below.
reference="$work/linux-host"
cp -r "$work/sample" "$reference"
(cd "$reference" && "$root/bin/rpkg" host patch game.pc_rpkg replacements temp.rpkg translation.txt \
    >/dev/null 2>&1) || fail "the archive's rpkg host failed on the sample"
cmp -s "$reference/game.pc_rpkg" "$work/sample/game.pc_rpkg" &&
    fail "rpkg host left the sample as it was"

# ---- Windows ----
pe_time_stamp() { # FILE: the COFF header's TimeDateStamp
    local pe
    pe=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
    od -An -tu4 -j$((pe + 8)) -N4 "$1" | tr -d ' '
}
winpath() { printf 'Z:%s' "${1//\//\\}"; }
for preset in win32 win64; do
    build="$win32"
    triple=i686-w64-mingw32
    if [ "$preset" = win64 ]; then
        build="$win64"
        triple=x86_64-w64-mingw32
    fi
    name="rpkg-patcher-$version-$preset"
    mkdir -p "$work/$preset"
    unzip -q "$work/a/$name.zip" -d "$work/$preset" || fail "$name.zip does not unpack"
    root="$work/$preset/$name"
    listing="$(unzip -Z1 "$work/a/$name.zip" | LC_ALL=C sort | tr '\n' ' ')"
    [ "$listing" = "$name/ $name/README.txt $name/reference.txt $name/rpkg-host.exe $name/rpkg.exe $name/rpkgpatch.dll " ] ||
        fail "$name.zip holds: $listing"
    # Every entry dated the commit's time (UTC, to the even second below, as a zip keeps it).
    dates="$(unzip -Z -T "$work/a/$name.zip" | awk '/^[-d]/ {print $(NF - 1)}' | sort -u)"
    commit_date="$(date -u -d "@$((SOURCE_DATE_EPOCH / 2 * 2))" +%Y%m%d.%H%M%S)"
    [ "$dates" = "$commit_date" ] || fail "$name.zip's entries are dated $dates, not $commit_date"
    grep -q $'\r$' "$root/README.txt" || fail "$name's README.txt has no CR LF line ends"
    grep -q "rpkg-patcher $version" "$root/README.txt" || fail "$name's README.txt does not name $version"
    grep -q "reference.txt" "$root/README.txt" || fail "$name's README.txt does not point to reference.txt"
    # The reference: every line ends in CR LF, and without them it is the committed one.
    if grep -qv $'\r$' "$root/reference.txt"; then
        fail "$name's reference.txt has lines without CR LF"
    elif ! cmp -s <(tr -d '\r' <"$root/reference.txt") "$source_dir/docs/reference.md"; then
        fail "$name's reference.txt is not docs/reference.md"
    else
        ok "$name: reference.txt is docs/reference.md with CR LF line ends"
    fi
    for f in rpkg.exe rpkgpatch.dll rpkg-host.exe; do
        stamp="$(pe_time_stamp "$root/$f")"
        [ "$stamp" = 0 ] || fail "$name/$f has the PE time stamp $stamp, not 0"
    done
    bash "$source_dir/tests/windows/check-exports.sh" "$triple-objdump" "$root/rpkgpatch.dll" >/dev/null ||
        fail "$name/rpkgpatch.dll: $(bash "$source_dir/tests/windows/check-exports.sh" "$triple-objdump" "$root/rpkgpatch.dll" | grep FAIL)"

    wine=(bash "$source_dir/tests/windows/wine-run.sh" "$preset" "$build/wineprefix")
    "${wine[@]}" "$root/rpkg-host.exe" --check-exports >/dev/null 2>&1 ||
        fail "$name/rpkg-host.exe --check-exports fails under Wine"
    w="$work/$preset-host"
    cp -r "$work/sample" "$w"
    if "${wine[@]}" "$root/rpkg-host.exe" patch "$(winpath "$w/game.pc_rpkg")" \
        "$(winpath "$w/replacements")" "$(winpath "$w/temp.rpkg")" "$(winpath "$w/translation.txt")" \
        >"$w.console" 2>&1 && cmp -s "$w/game.pc_rpkg" "$reference/game.pc_rpkg"; then
        ok "$name: rpkg-host.exe under Wine patches the sample as the Linux library does"
    else
        fail "$name: rpkg-host.exe under Wine did not patch the sample as the Linux library does: $(head -c 300 "$w.console")"
    fi
    # The unpacked rpkg.exe: its version, then a patch of the sample with a backup and the
    # restore, as a translator runs them.
    if cmp -s <("${wine[@]}" "$root/rpkg.exe" help --markdown 2>/dev/null | tr -d '\r') \
        <(tr -d '\r' <"$root/reference.txt"); then
        ok "$name: rpkg.exe under Wine gives the reference the archive carries"
    else
        fail "$name: rpkg.exe help --markdown under Wine differs from the archive's reference.txt"
    fi
    version_line="$("${wine[@]}" "$root/rpkg.exe" --version 2>&1 | tr -d '\r')"
    # Wine now and then gives a program's output back empty on a loaded machine: once more then.
    [ -n "$version_line" ] || version_line="$("${wine[@]}" "$root/rpkg.exe" --version 2>&1 | tr -d '\r')"
    case "$version_line" in
        "rpkg $version (commit "*) ;;
        *) fail "$name/rpkg.exe --version says: $version_line" ;;
    esac
    r="$work/$preset-round"
    cp -r "$work/sample" "$r"
    if (cd "$r" && "${wine[@]}" "$root/rpkg.exe" -q patch game.pc_rpkg --dict translation.txt \
            --replacements replacements --backup --progress never &&
        cmp -s game.pc_rpkg "$reference/game.pc_rpkg" &&
        "${wine[@]}" "$root/rpkg.exe" -q restore game.pc_rpkg &&
        cmp -s game.pc_rpkg "$work/sample/game.pc_rpkg") >"$r.console" 2>&1; then
        ok "$name: rpkg.exe under Wine patches the sample as the Linux rpkg does and puts it back"
    else
        fail "$name: rpkg.exe under Wine did not patch and restore the sample: $(head -c 300 "$r.console")"
    fi
done

if [ "$failures" = 0 ]; then
    echo "release archives: all checks passed"
    exit 0
fi
echo "release archives: $failures checks failed"
exit 1
