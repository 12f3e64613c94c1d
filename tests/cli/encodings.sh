#!/usr/bin/env bash
# Translation files whose bytes read both as UTF-8 and as GBK, as users meet them: a GBK CSV of
# characters whose bytes are also UTF-8 is checked and installed as GBK, saying so; a UTF-8
# dictionary text of Russian, whose bytes are also GBK, is refused by rpkg dict check and
# rpkg patch with its line in both readings, and installed as UTF-8 when --encoding says so.
source "$(dirname "$0")/lib.bash"
sample
cp game.pc_rpkg original

# 谢谢 and 喂 in GBK, which read as UTF-8 "лл" and "ι".
{
  printf 'key,source,translation\r\n'
  printf '"%s",Thank you.,\xd0\xbb\xd0\xbb\r\n' "${KEYS2[1]}"
  printf '"%s",Long ago.,\xce\xb9\r\n' "${KEYS1[0]}"
} >gbk.csv
run 0 dict check gbk.csv --package game.pc_rpkg
has "$ERR" "note: gbk.csv: its bytes read both as UTF-8 and as GBK; read as GBK, in which its texts are what they should be (--encoding utf-8 reads it as UTF-8)"
has "$OUT" "game.pc_rpkg: 2 of 5 subtitle keys translated (40.0%)"
run 0 patch game.pc_rpkg --dict gbk.csv
has "$ERR" "read as GBK"
has "$OUT" "subtitles              2 of 5 eligible chunks translated (40.0%)"
LC_ALL=C grep -qF $'\xd0\xbb\xd0\xbb' game.pc_rpkg || fail "谢谢 is not in the patched package"
cp original game.pc_rpkg

# The same bytes in a PO file whose header says UTF-8: read as GBK, the header named.
{
  printf 'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n\n'
  printf 'msgctxt "%s"\nmsgid "Thank you."\nmsgstr "\xd0\xbb\xd0\xbb"\n' "${KEYS2[1]}"
} >gbk.po
run 0 dict check gbk.po
has "$ERR" "warning: gbk.po: its header declares the charset UTF-8, but its bytes are GBK; read as GBK (correct the header's charset)"

# Привет мир in UTF-8, which reads as GBK "袩褉懈胁械褌 屑懈褉": the texts do not tell.
dict ru.txt "${KEYS2[1]}" '\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\xbc\xd0\xb8\xd1\x80' ''
refusal="ru.txt line 10: reads both as UTF-8 and as GBK, and its texts do not tell which it is: as UTF-8 \"Привет мир\", as GBK \"袩褉懈胁械褌 屑懈褉\"; choose with --encoding utf-8 or --encoding gbk"
run 1 dict check ru.txt --package game.pc_rpkg
has "$ERR" "rpkg dict check: $refusal"
run 1 patch game.pc_rpkg --dict ru.txt
has "$ERR" "rpkg patch: $refusal"
same_file game.pc_rpkg original
run 0 patch game.pc_rpkg --dict ru.txt --encoding utf-8
has "$ERR" "note: ru.txt: its texts are UTF-8; read as their GBK conversion"
has "$OUT" "subtitles              1 of 5 eligible chunks translated (20.0%)"
LC_ALL=C grep -qF $'\xa7\xb1\xa7\xe2\xa7\xda\xa7\xd3\xa7\xd6\xa7\xe4' game.pc_rpkg ||
  fail "Привет is not in the patched package in GBK"
