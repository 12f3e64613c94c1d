#!/usr/bin/env bash
# rpkg keys: the translation template in the three formats, sorted as the searches need, with the
# subtitle keys rpkg patch forms; an untranslated template changes no wording; refusals.
source "$(dirname "$0")/lib.bash"
sample

run 0 keys game.pc_rpkg -o t.txt
has "$OUT" "rpkg keys: 5 subtitle keys of 2 movies written to t.txt (txt)"
# ENG is exactly the keys the patch call forms, in unsigned byte order.
grep -a -A1 '^zelkt_res_ENG_Start' t.txt | grep -a '^base=' | tr -d '\r' >eng.lst
cat m1.keys m2.keys | LC_ALL=C sort | cmp -s - eng.lst || fail "template keys: $(cat eng.lst)"
# Untouched, the txt template translates nothing: every CHI is the current text.
run 0 dict check t.txt --package game.pc_rpkg
has "$OUT" "0 of 5 subtitle keys translated (0.0%)"
has "$OUT" "5 subtitles left untranslated:
  entry 0123456789ABCDEFh, key \"${KEYS1[0]}\": \"Long ago.\" (the record holds the current text)"
run 0 dict find t.txt "${KEYS1[1]}"
has "$OUT" "CHI: Then the storm came."
has "$OUT" "Remark00: entry 0123456789ABCDEFh, language 0, start 0:00:02.500, duration 3.000 s"

run 0 keys game.pc_rpkg -o t.csv
has "$OUT" "written to t.csv (csv)"
# UTF-8 with a byte-order mark, for spreadsheets; the current text is the source, the
# translation is left to the translator.
[ "$(head -n 1 t.csv)" = $'\xef\xbb\xbfkey,source,translation,remark\r' ] || fail "csv header: $(head -n 1 t.csv)"
has "$(cat t.csv)" "\"${KEYS2[1]}\",Thank you.,,\"entry 9999AAAABBBBCCCCh, language 0, start 0:00:04.000, duration 1.500 s\""
run 0 keys game.pc_rpkg -o template --format po
has "$OUT" "written to template (po)"
has "$(cat template)" "#. entry 0123456789ABCDEFh, language 0, start 0:00:05.500, duration 2.000 s
msgctxt \"${KEYS1[2]}\"
msgid \"We must go.\"
msgstr \"\""
has "$(cat template)" '"Project-Id-Version: game.pc_rpkg\n"'
has "$(cat template)" '"Language: zh_CN\n"'

# gettext's own checker takes the template as it is: nothing translated yet. Translated by a
# script standing in for a PO editor, it counts what was filled in.
command -v msgfmt >/dev/null || fail "msgfmt is missing (make test installs gettext)"
msgfmt --check --statistics -o /dev/null template 2>msgfmt.err || fail "msgfmt --check: $(cat msgfmt.err)"
[ "$(cat msgfmt.err)" = "0 translated messages, 5 untranslated messages." ] ||
  fail "msgfmt on the template: $(cat msgfmt.err)"
sed -e '/^msgid "Long ago."$/{n;s/^msgstr ""$/msgstr "很久以前。"/}' \
  -e '/^msgid "Thank you."$/{n;s/^msgstr ""$/msgstr "谢谢。"/}' template >translated.po
msgfmt --check --statistics -o /dev/null translated.po 2>msgfmt.err || fail "msgfmt --check: $(cat msgfmt.err)"
[ "$(cat msgfmt.err)" = "2 translated messages, 3 untranslated messages." ] ||
  fail "msgfmt on the translated file: $(cat msgfmt.err)"
run 0 dict import translated.po -o translated.txt
has "$OUT" "rpkg dict import: 2 records of translated.po written to translated.txt, sorted"
has "$ERR" "translated.po: 3 untranslated (empty msgstr) and 0 fuzzy entries were left out"
run 0 dict find translated.txt "${KEYS1[0]}"
has "$OUT" "CHI: 很久以前。"
has "$OUT" "Remark00: entry 0123456789ABCDEFh, language 0, start 0:00:00.000, duration 2.500 s"

# The translated PO goes to rpkg check and rpkg patch as it is: the same package as through the
# imported dictionary, and nothing left in the temporary folder.
run 0 dict check translated.po --package game.pc_rpkg
has "$OUT" "translated.po: 2 records"
has "$OUT" "game.pc_rpkg: 2 of 5 subtitle keys translated (40.0%)"
has "$OUT" "3 subtitles left untranslated:"
has "$OUT" "\"We must go.\" (no record)"
cp game.pc_rpkg via-po.pc_rpkg
cp game.pc_rpkg via-txt.pc_rpkg
mkdir private-tmp
TMPDIR=$PWD/private-tmp run 0 patch via-po.pc_rpkg --dict translated.po
has "$OUT" "2 of 5 eligible chunks translated (40.0%)"
has "$ERR" "rpkg patch: note: translated.po: 3 untranslated (empty msgstr) and 0 fuzzy entries were left out"
if on_posix; then  # TMPDIR; Windows has its own temporary folder
  [ -z "$(ls -A private-tmp)" ] || fail "left in the temporary folder: $(ls -A private-tmp)"
fi
run 0 patch via-txt.pc_rpkg --dict translated.txt
same_file via-po.pc_rpkg via-txt.pc_rpkg
# The same with the CSV a spreadsheet gives back.
sed -e 's/^\("[^"]*"\),Thank you\.,,/\1,Thank you.,谢谢。,/' \
  -e 's/^\("[^"]*"\),Long ago\.,,/\1,Long ago.,很久以前。,/' t.csv >translated.csv
cp game.pc_rpkg via-csv.pc_rpkg
run 0 patch via-csv.pc_rpkg --dict translated.csv
has "$ERR" "rpkg patch: note: translated.csv: 3 rows with an empty translation left out"
same_file via-csv.pc_rpkg via-txt.pc_rpkg
# An untouched template installs nothing; a refused one leaves the package as it was.
run 1 patch via-csv.pc_rpkg --dict t.csv
has "$ERR" "rpkg patch: t.csv: holds no translated records, so there is nothing to install from it"
printf 'key,translation\nk,a\nk,b\n' >twice.csv
run 1 patch via-csv.pc_rpkg --dict twice.csv
has "$ERR" "rpkg patch: error: twice.csv line 2 and twice.csv line 3 have the same key \"k\": a search finds only one of them"
has "$ERR" "rpkg patch: twice.csv: 1 error (1 of records the lookups never reach); rpkg dict check twice.csv lists them; nothing was changed"
same_file via-csv.pc_rpkg via-txt.pc_rpkg

# Patching with the untranslated template keeps every subtitle's wording.
cp game.pc_rpkg patched.pc_rpkg
run 0 patch patched.pc_rpkg --dict t.txt
has "$OUT" "5 of 5 eligible chunks translated (100.0%)"
run 0 keys patched.pc_rpkg -o after.po
grep '^msgid' template | sort >before.texts
grep '^msgid' after.po | sort >after.texts
same_file before.texts after.texts

# An existing output is refused, and --force replaces it (never appends to it).
run 1 keys game.pc_rpkg -o t.txt
has "$ERR" "rpkg keys: t.txt: exists already; pass --force to replace it"
run 0 keys game.pc_rpkg -o t.txt --force
[ "$(grep -ac 'zelkt_res_All_End' t.txt)" = 1 ] || fail "t.txt holds more than one dictionary"

# A package without movies has nothing to translate.
package nomovie.pc_rpkg plain 0x1=data
run 1 keys nomovie.pc_rpkg -o n.txt
has "$ERR" "nomovie.pc_rpkg: has no eligible subtitle chunks"
[ ! -e n.txt ] || fail "n.txt was written"

# A subtitle text that is not GBK goes into txt byte for byte but has no UTF-8 form.
movie odd $'0:1000:caf\xe9'
package odd.pc_rpkg plain 0x7=odd
run 0 keys odd.pc_rpkg -o odd.txt
run 1 keys odd.pc_rpkg -o odd.csv
has "$ERR" "odd.pc_rpkg: entry 0000000000000007h, subtitle key $(head -n 1 odd.keys): the text is not GBK (byte 0xE9 at position 3)"
[ ! -e odd.csv ] || fail "odd.csv was written"
# The same movie in two entries: one record per key, naming both entries.
package twice.pc_rpkg plain 0x1=m1 0x2=m2 0x3=m1
run 0 keys twice.pc_rpkg -o twice.txt
has "$OUT" "rpkg keys: 5 subtitle keys of 3 movies written to twice.txt (txt)"
has "$ERR" "rpkg keys: note: 3 subtitles share their key with another movie's"
run 0 dict find twice.txt "${KEYS1[2]}"
has "$OUT" "Remark00: entry 0000000000000001h, language 0, start 0:00:05.500, duration 2.000 s; also entry 0000000000000003h"

# A subtitle without text has no PO entry (gettext keeps the empty msgid for the header); the
# csv and txt templates carry it.
movie quiet "0:1000:" "1000:1000:Hm."
package quiet.pc_rpkg plain 0x9=quiet
run 0 keys quiet.pc_rpkg -o quiet.po
has "$OUT" "rpkg keys: 1 subtitle keys of 1 movies written to quiet.po (po)"
has "$ERR" "rpkg keys: note: 1 subtitles without text are left out"
lacks "$(cat quiet.po)" "$(head -n 1 quiet.keys)"
msgfmt --check -o /dev/null quiet.po || fail "msgfmt --check refuses quiet.po"
run 0 keys quiet.pc_rpkg -o quiet.csv
has "$OUT" "rpkg keys: 2 subtitle keys of 1 movies written to quiet.csv (csv)"
has "$(cat quiet.csv)" "\"$(head -n 1 quiet.keys)\",,,"

# Thousands of subtitles: one header and every key once, in the order of the txt template.
subtitle 0 1000 'Again.' >one.sub
for _ in $(seq 13); do cat one.sub one.sub >two.sub && mv two.sub one.sub; done
{ printf 'CRID'; be32 24; zeros 24; cat one.sub; } >many
package many.pc_rpkg plain 0x5=many
for f in txt csv po; do run 0 keys many.pc_rpkg -o "many.$f"; done
has "$OUT" "rpkg keys: 8192 subtitle keys of 1 movies written to many.po (po)"
grep -a -A1 '^zelkt_res_ENG_Start' many.txt | grep -a '^base=' | tr -d '\r' >many.txt.keys
[ "$(wc -l <many.txt.keys)" = 8192 ] || fail "many.txt holds $(wc -l <many.txt.keys) keys"
[ "$(grep -c 'key,source,translation,remark' many.csv)" = 1 ] || fail "many.csv: not one header row"
tail -n +2 many.csv | cut -d'"' -f2 | cmp -s - many.txt.keys || fail "many.csv keys"
[ "$(grep -c '^msgid ""' many.po)" = 1 ] || fail "many.po: not one header entry"
grep '^msgctxt' many.po | sed 's/^msgctxt "\(.*\)"$/\1/' | cmp -s - many.txt.keys || fail "many.po keys"

# Nothing but the outputs was left behind.
[ -z "$(find . -name '*.rpkg-out-*')" ] || fail "temporary files left: $(find . -name '*.rpkg-out-*')"
