#!/usr/bin/env bash
# Subtitle keys that different texts share: two movies laid out alike give the same keys to
# different texts, and one translation then shows for both. The templates name every text of
# such a key, keys and merge list the keys, and a key shared by the same text (the same movie in
# two entries) stays quiet. Then the keys of a PO file that lost its msgctxt lines, given back
# by dict import --package.
source "$(dirname "$0")/lib.bash"

# ma and mb have the same layout (texts of one padded length, the same timing), so their keys
# are the same: the first key has two texts, the second one text in every movie. Entry 3 is
# ma again.
movie ma "0:1000:Press A to jump." '1000:2000:Good "luck".'
movie mb "0:1000:Press B to run." '1000:2000:Good "luck".'
mapfile -t KEYS <ma.keys
cmp -s ma.keys mb.keys || fail "the fixture's movies are not laid out alike"
package shared.pc_rpkg plain 0x1=ma 0x2=mb 0x3=ma
LISTING="rpkg keys: note: 1 key is shared by different texts; one translation will show for all of them:
  key \"${KEYS[0]}\":
    \"Press A to jump.\": entry 0000000000000001h, entry 0000000000000003h
    \"Press B to run.\": entry 0000000000000002h"

# Every template shows both texts of the first key; its record carries the first text. The
# entries that repeat a text are named as before ("also entry").
for f in txt csv po; do
  run 0 keys shared.pc_rpkg -o "t.$f"
  has "$OUT" "rpkg keys: 2 subtitle keys of 3 movies written to t.$f ($f)"
  has "$ERR" "$LISTING"
  has "$ERR" "rpkg keys: note: 3 subtitles share their key with another movie's"
  lacks "$ERR" "share their key with another movie's (the same movie in two entries); one record translates both
  key" "keys' notes"
done
REMARK="entry 0000000000000001h, language 0, start 0:00:00.000, duration 1.000 s; also entry 0000000000000003h"
has "$(tr -d '\r' <t.txt)" "zelkt_res_CHI_Start
Press A to jump.
zelkt_res_CHI_End
zelkt_res_Remark00_Start
$REMARK; shared by different texts: entry 0000000000000002h: \"Press B to run.\"
zelkt_res_Remark00_End"
has "$(cat t.csv)" "\"${KEYS[0]}\",Press A to jump.,,\"$REMARK; shared by different texts: entry 0000000000000002h: \"\"Press B to run.\"\"\""
has "$(cat t.po)" "#. $REMARK
#. shared by different texts: entry 0000000000000002h: \"Press B to run.\"
msgctxt \"${KEYS[0]}\"
msgid \"Press A to jump.\""
has "$(cat t.po)" "#. entry 0000000000000001h, language 0, start 0:00:01.000, duration 2.000 s; also entry 0000000000000002h; also entry 0000000000000003h
msgctxt \"${KEYS[1]}\""
# The txt template is a dictionary whose records the searches find, remarks and all.
run 0 dict find t.txt "${KEYS[0]}"
has "$OUT" "Remark00: $REMARK; shared by different texts: entry 0000000000000002h: \"Press B to run.\""
# The PO template is one gettext and the translate toolkit take as they are.
msgfmt --check --statistics -o /dev/null t.po 2>msgfmt.err || fail "msgfmt --check: $(cat msgfmt.err)"
[ "$(cat msgfmt.err)" = "0 translated messages, 2 untranslated messages." ] ||
  fail "msgfmt on the template: $(cat msgfmt.err)"
if command -v pocount >/dev/null; then
  pocount --csv t.po >pocount.out 2>&1 || fail "pocount: $(cat pocount.out)"
  # translated, untranslated and all messages: each record once, the shared text in a comment
  counts=$(awk -F', *' '$1 == "t.po" { print $2, $7, $9 }' pocount.out)
  [ "$counts" = "0 2 2" ] || fail "pocount: $(cat pocount.out)"
  pofilter -t untranslated t.po pofilter.po >/dev/null 2>&1 || fail "pofilter refuses t.po"
  [ "$(grep -c '^msgctxt' pofilter.po)" = 2 ] || fail "pofilter: $(cat pofilter.po)"
else
  echo "shared_keys: pocount and pofilter are missing (translate-toolkit); their checks are skipped" >&2
fi

# --json: the count and the list.
run 0 keys shared.pc_rpkg -o j.txt --json
has "$OUT" '"keys":2,"movies":3,"subtitles":6,"left_out_without_text":0,"same_movie_repeats":3,"shared_keys":{"keys":1,"subtitles":3,"listed":[{"key":"'"${KEYS[0]}"'","texts":[{"text":"Press A to jump.","entries":["0000000000000001h","0000000000000003h"],"subtitles":2},{"text":"Press B to run.","entries":["0000000000000002h"],"subtitles":1}]}]}}'
run 2 keys shared.pc_rpkg -o - --json
has "$ERR" "--json and -o - both want the standard output"

# The same movie in two entries (and above, the second key's one text in every movie): nothing
# is listed and no template names a shared text.
package same.pc_rpkg plain 0x1=ma 0x3=ma
for f in txt csv po; do
  run 0 keys same.pc_rpkg -o "same.$f"
  has "$ERR" "rpkg keys: note: 2 subtitles share their key with another movie's"
  lacks "$ERR" "shared by different texts" "keys same.pc_rpkg"
  lacks "$(cat "same.$f")" "shared by different texts" "same.$f"
done
run 0 keys same.pc_rpkg -o same.json.txt --json
has "$OUT" '"shared_keys":{"keys":0,"subtitles":0,"listed":[]}'

# A remark quotes a text on one line: quotes, backslashes and line breaks escaped, a GBK
# character whose second byte is a backslash (0x95 0x5C) kept whole.
movie q1 "0:1000:Plain."
movie q2 $'0:1000:Say "hi" \\ then\nbye \x95\x5c.'
package quote.pc_rpkg plain 0x1=q1 0x2=q2
for f in txt csv po; do run 0 keys quote.pc_rpkg -o "quote.$f"; done
has "$(cat quote.po)" '#. shared by different texts: entry 0000000000000002h: "Say \"hi\" \\ then\nbye 昞."'
has "$(cat quote.csv)" 'shared by different texts: entry 0000000000000002h: ""Say \""hi\"" \\ then\nbye 昞."""'
has "$(tr -d '\r' <quote.txt)" $'shared by different texts: entry 0000000000000002h: "Say \\"hi\\" \\\\ then\\nbye \x95\x5c."\nzelkt_res_Remark00_End'
msgfmt --check -o /dev/null quote.po || fail "msgfmt --check refuses quote.po"
# The terminal shows it as every message quotes a text: line breaks escaped.
has "$ERR" '    "Say "hi" \ then\nbye 昞.": entry 0000000000000002h'

# Many keys: the first 50 listed, -v all of them. Texts of one length keep the layout alike.
lines_a=() lines_b=()
for i in $(seq 10 62); do
  lines_a+=("$((i * 1000)):500:A$i") lines_b+=("$((i * 1000)):500:B$i")
done
movie many_a "${lines_a[@]}"
movie many_b "${lines_b[@]}"
package many.pc_rpkg plain 0x10=many_a 0x20=many_b
run 0 keys many.pc_rpkg -o many.txt
has "$ERR" "53 keys are shared by different texts; one translation will show for all of them:"
has "$ERR" "  ... and 3 more keys (-v lists them all)"
[ "$(grep -c '^  key ' <<<"$ERR")" = 50 ] || fail "not 50 keys listed: $ERR"
run 0 -v keys many.pc_rpkg -o many.txt --force
lacks "$ERR" "more keys"
[ "$(grep -c '^  key ' <<<"$ERR")" = 53 ] || fail "-v does not list every key: $ERR"
has "$ERR" "    \"A62\": entry 0000000000000010h
    \"B62\": entry 0000000000000020h"

# merge counts and lists the same keys in the same words; its own walk over the package
# brings back the texts seen before a key turned out shared.
dict old.txt "${KEYS[1]}" 'Bonne chance.' ''
run 0 merge --old shared.pc_rpkg --dict old.txt shared.pc_rpkg -o merged.txt
has "$ERR" "${LISTING/rpkg keys/rpkg merge}"
run 0 merge --old shared.pc_rpkg --dict old.txt shared.pc_rpkg -o merged2.txt --json
has "$OUT" '"shared_keys":1,'

# ---- keys restored to a PO file without msgctxt ----

# A translated template loses its msgctxt lines, as some converters and editors do. mc's first
# subtitle has the first key of ma and mb too, its second and third keys of their own. A text
# that one key has gets that key back, even the first key, which different texts share ("Yes."
# is one of them, but "Press A to jump." is no other key's text); "Yes." is the text of two
# keys, "Gone." of no subtitle.
movie mc "0:1000:Yes." "1000:1000:Yes." "2000:1000:Alone."
mapfile -t KEYS_C <mc.keys
package restore.pc_rpkg plain 0x1=ma 0x2=mb 0x4=mc
run 0 keys restore.pc_rpkg -o r.po
sed -e '/^msgid "Press A to jump."$/{n;s/^msgstr ""$/msgstr "按A跳。"/}' \
  -e '/^msgid "Good \\"luck\\"."$/{n;s/^msgstr ""$/msgstr "祝你好运。"/}' \
  -e '/^msgid "Yes."$/{n;s/^msgstr ""$/msgstr "是。"/}' \
  -e '/^msgid "Alone."$/{n;s/^msgstr ""$/msgstr "独自。"/}' r.po >translated.po
{ grep -v '^msgctxt' translated.po; printf '\nmsgid "Gone."\nmsgstr "走了。"\n'; } >lost.po
[ "$(grep -c '^msgstr "[^"]' lost.po)" = 5 ] || fail "the fixture's PO: $(cat lost.po)"
msgfmt --check -o /dev/null lost.po || fail "msgfmt --check refuses lost.po"

# Without the package the keys are the texts, and the warnings name --package.
run 0 dict import lost.po -o lost.txt
has "$ERR" "--package PACKAGE"
run 0 dict find lost.txt "Press A to jump."
# With it: three keys back, the two others listed and left out.
run 0 dict import lost.po --package restore.pc_rpkg -o restored.txt
has "$OUT" "rpkg dict import: 3 of 5 entries without msgctxt got their keys back from restore.pc_rpkg"
has "$OUT" "rpkg dict import: 3 records of lost.po written to restored.txt, sorted"
has "$ERR" "rpkg dict import: note: 2 entries without msgctxt left out, since no single subtitle key of restore.pc_rpkg has the text:
  lost.po line "
has "$ERR" ": \"Yes.\": the text of 2 subtitle keys"
has "$ERR" ": \"Gone.\": the text of no subtitle"
while read -r key chi; do
  run 0 dict find restored.txt "$key"
  has "$OUT" "CHI: $chi"
done <<EOF_KEYS
${KEYS[0]} 按A跳。
${KEYS[1]} 祝你好运。
${KEYS_C[2]} 独自。
EOF_KEYS
# The restored dictionary patches as the translation with its keys does, less "Yes.".
sed 's/^msgstr "是。"$/msgstr ""/' translated.po >kept.po
cp restore.pc_rpkg via-restored.pc_rpkg
cp restore.pc_rpkg via-kept.pc_rpkg
run 0 patch via-restored.pc_rpkg --dict restored.txt
run 0 patch via-kept.pc_rpkg --dict kept.po
same_file via-restored.pc_rpkg via-kept.pc_rpkg

# The converters' own round trip (po2csv, csv2po) drops msgctxt the same way.
if command -v po2csv >/dev/null && command -v csv2po >/dev/null; then
  po2csv translated.po tk.csv >/dev/null 2>&1 || fail "po2csv refuses translated.po"
  csv2po tk.csv tk.po >/dev/null 2>&1 || fail "csv2po refuses tk.csv"
  if ! grep -q '^msgctxt' tk.po; then
    run 0 dict import tk.po --package restore.pc_rpkg -o tk.txt
    has "$OUT" "3 of 4 entries without msgctxt got their keys back from restore.pc_rpkg"
    run 0 dict find tk.txt "${KEYS[0]}"
    has "$OUT" "CHI: 按A跳。"
  fi
fi

# An -o that names the package is refused; a package that cannot be read stops the import.
run 1 dict import lost.po --package restore.pc_rpkg -o restore.pc_rpkg --force
has "$ERR" "restore.pc_rpkg: is an input of this command"
run 1 dict import lost.po --package missing.pc_rpkg -o none.txt
[ ! -e none.txt ] || fail "none.txt was written"
