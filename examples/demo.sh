#!/usr/bin/env bash
# The demo: makes a small sample package with movies, a replacement file and a translation,
# then installs the translation the way the host installer does (rpkg host), and shows what
# changed.
set -euo pipefail
rpkg=$(realpath "${1:-build/rpkg}")
here=$(cd "$(dirname "$0")" && pwd)
out=$here/out
rm -rf "$out"
"$(dirname "$rpkg")/rpkg_make_sample" "$out"
cd "$out"
echo "== sample in $out"
ls -l game.pc_rpkg replacements translation.txt
cp game.pc_rpkg game.original
echo
echo "== rpkg host patch game.pc_rpkg replacements game.tmp translation.txt"
"$rpkg" host patch game.pc_rpkg replacements game.tmp translation.txt
echo
echo
echo "== after the call"
ls -l game.pc_rpkg
[ -e translation.txt ] || echo "translation.txt: deleted by the call, as the host expects"
[ -d replacements ] && echo "replacements/: kept (not empty)"
echo "package: $(stat -c %s game.original) -> $(stat -c %s game.pc_rpkg) bytes"
if grep -q "translated title screen" game.pc_rpkg; then echo "replacement file: installed"; fi
if LC_ALL=C grep -qaF "$(printf '\xBA\xDC\xBE\xC3\xD2\xD4\xC7\xB0')" game.pc_rpkg; then
  echo "subtitles: translated (\"很久以前，王国一片平静。\" is in the movie now)"
fi
