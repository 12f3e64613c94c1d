#!/usr/bin/env bash
# The demo: a translator's round on a small sample package (two movies with subtitles, a texture
# entry with a replacement file): the template from `rpkg keys`, a translation of it, a check,
# and the install with `rpkg patch`, which shows its progress and a summary. Then the result is
# looked at and the original put back.
#
#   bash examples/demo.sh build/rpkg
set -euo pipefail
rpkg=$(realpath "${1:-build/rpkg}")
here=$(cd "$(dirname "$0")" && pwd)
out=$here/out
rm -rf "$out"
"$(dirname "$rpkg")/rpkg_make_sample" "$out"
cd "$out"

say() { printf '\n== %s\n' "$*"; }
show() {
  printf '$ rpkg %s\n' "$*"
  "$rpkg" "$@"
}

say "The sample in $out"
ls -l game.pc_rpkg replacements
show list game.pc_rpkg

say "1. The translation template: one row per subtitle (key, current text, where it is)"
show keys game.pc_rpkg -o template.csv
cat template.csv

say "2. The translator fills in the translation column (here: sed) and drops the row left
   untranslated (a row kept as it is would change nothing either)"
sed -e 's/,"Long ago, the kingdom was at peace.",/,很久以前，王国一片平静。,/' \
  -e 's/,Then the storm came.,/,后来，风暴来了。,/' \
  -e 's/,We must go.,/,我们必须走了。,/' \
  -e 's/,Thank you.,/,谢谢你。,/' \
  -e '/,It is over.,/d' template.csv >translated.csv
texts() { sed -E '1d; s/^"[^"]*",//; s/,"entry [^"]*"\r?$//; s/^/   /' "$1"; }
texts translated.csv

say "3. Back into a dictionary (GBK, sorted for the lookups), checked against the package"
show dict import translated.csv -o my-translation.txt
show dict check my-translation.txt --package game.pc_rpkg

say "4. A dry run, then the install (the original is kept as game.pc_rpkg.bak)"
show patch game.pc_rpkg --dict my-translation.txt --replacements replacements --backup --dry-run
echo
show patch game.pc_rpkg --dict my-translation.txt --replacements replacements --backup \
  --progress always

say "5. The result"
"$rpkg" keys game.pc_rpkg -o after.csv >/dev/null
echo "subtitles now in the package:"
texts after.csv
if grep -q "translated title screen" game.pc_rpkg; then echo "replacement file: installed"; fi
echo "package: $(stat -c %s game.pc_rpkg.bak) -> $(stat -c %s game.pc_rpkg) bytes"
echo "my-translation.txt and replacements/ are untouched:"
ls -l my-translation.txt replacements

say "6. Undo"
show restore game.pc_rpkg
