#!/usr/bin/env bash
# The demo: a translator's round on a small sample package (two movies with subtitles, a texture
# entry with a replacement file): the PO template from `rpkg keys`, a translation of it by a
# script standing in for a PO editor, a check, and the install with `rpkg patch` straight from
# the PO file, which shows its progress and a summary. Then the result is looked at, the CSV
# template shown, and the original put back.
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

say "1. The translation template, for a PO editor: one entry per subtitle, the current text
   as the source (msgid), the subtitle key as the context (msgctxt), entry and timing as a
   comment, the translation (msgstr) empty"
show keys game.pc_rpkg -o round.po
sed -n '/^#\./,$p' round.po | head -n 9
echo "   ..."
if command -v msgfmt >/dev/null; then
  printf '$ msgfmt --check --statistics -o /dev/null round.po\n'
  msgfmt --check --statistics -o /dev/null round.po
fi

say "2. The translator fills in the msgstr of each entry (here: sed, standing in for the editor)
   and leaves one untranslated: it keeps its wording"
translate() {
  sed -e "/^msgid \"$1\"\$/{n;s/^msgstr \"\"\$/msgstr \"$2\"/}"
}
translate 'Long ago, the kingdom was at peace.' '很久以前，王国一片平静。' <round.po |
  translate 'Then the storm came.' '后来，风暴来了。' |
  translate 'We must go.' '我们必须走了。' |
  translate 'Thank you.' '谢谢你。' >round.translated.po
mv round.translated.po round.po
grep -A1 '^msgid "[^"]' round.po | grep -v '^--' | sed 's/^/   /'
if command -v msgfmt >/dev/null; then
  printf '$ msgfmt --check --statistics -o /dev/null round.po\n'
  msgfmt --check --statistics -o /dev/null round.po
fi

say "3. The translated file, checked against the package (the untranslated subtitle is named)"
show dict check round.po --package game.pc_rpkg

say "4. A dry run, then the install straight from the PO file (the original is kept as
   game.pc_rpkg.bak)"
show patch game.pc_rpkg --dict round.po --replacements replacements --backup --dry-run
echo
show patch game.pc_rpkg --dict round.po --replacements replacements --backup --progress always

say "5. The result"
"$rpkg" keys game.pc_rpkg -o after.po >/dev/null
echo "subtitles now in the package:"
grep '^msgid "[^"]' after.po | sed 's/^msgid /   /'
if grep -q "translated title screen" game.pc_rpkg; then echo "replacement file: installed"; fi
echo "package: $(stat -c %s game.pc_rpkg.bak) -> $(stat -c %s game.pc_rpkg) bytes"
echo "round.po and replacements/ are untouched:"
ls -l round.po replacements

say "The same round for a spreadsheet: the CSV template (UTF-8 with a byte-order mark) has the
   columns key, source, translation (to fill in) and remark"
show keys game.pc_rpkg.bak -o round.csv
sed -n 2p round.csv

say "6. Undo"
show restore game.pc_rpkg
