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
run 0 dict check t.txt --package game.pc_rpkg
has "$OUT" "5 of 5 subtitle keys translated (100.0%)"
run 0 dict find t.txt "${KEYS1[1]}"
has "$OUT" "CHI: Then the storm came."
has "$OUT" "Remark00: entry 0123456789ABCDEFh, language 0, start 0:00:02.500, duration 3.000 s"

run 0 keys game.pc_rpkg -o t.csv
has "$OUT" "written to t.csv (csv)"
[ "$(head -n 1 t.csv)" = $'key,translation,remark\r' ] || fail "csv header: $(head -n 1 t.csv)"
has "$(cat t.csv)" "\"${KEYS2[1]}\",Thank you.,\"entry 9999AAAABBBBCCCCh, language 0, start 0:00:04.000, duration 1.500 s\""
run 0 keys game.pc_rpkg -o template --format po
has "$OUT" "written to template (po)"
has "$(cat template)" "msgctxt \"${KEYS1[2]}\"
msgid \"entry 0123456789ABCDEFh, language 0, start 0:00:05.500, duration 2.000 s\"
msgstr \"We must go.\""

# Patching with the untranslated template keeps every subtitle's wording.
cp game.pc_rpkg patched.pc_rpkg
run 0 patch patched.pc_rpkg --dict t.txt
has "$OUT" "5 of 5 eligible chunks translated (100.0%)"
run 0 keys patched.pc_rpkg -o after.po
grep '^msgstr' template | sort >before.texts
grep '^msgstr' after.po | sort >after.texts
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

# Thousands of subtitles: one header and every key once, in the order of the txt template.
subtitle 0 1000 'Again.' >one.sub
for _ in $(seq 13); do cat one.sub one.sub >two.sub && mv two.sub one.sub; done
{ printf 'CRID'; be32 24; zeros 24; cat one.sub; } >many
package many.pc_rpkg plain 0x5=many
for f in txt csv po; do run 0 keys many.pc_rpkg -o "many.$f"; done
has "$OUT" "rpkg keys: 8192 subtitle keys of 1 movies written to many.po (po)"
grep -a -A1 '^zelkt_res_ENG_Start' many.txt | grep -a '^base=' | tr -d '\r' >many.txt.keys
[ "$(wc -l <many.txt.keys)" = 8192 ] || fail "many.txt holds $(wc -l <many.txt.keys) keys"
[ "$(grep -c '^key,translation,remark' many.csv)" = 1 ] || fail "many.csv: not one header row"
tail -n +2 many.csv | cut -d'"' -f2 | cmp -s - many.txt.keys || fail "many.csv keys"
[ "$(grep -c '^msgid ""' many.po)" = 1 ] || fail "many.po: not one header entry"
grep '^msgctxt' many.po | sed 's/^msgctxt "\(.*\)"$/\1/' | cmp -s - many.txt.keys || fail "many.po keys"

# Nothing but the outputs was left behind.
[ -z "$(find . -name '*.tmp-*')" ] || fail "temporary files left: $(find . -name '*.tmp-*')"
