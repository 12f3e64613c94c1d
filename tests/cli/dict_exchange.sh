#!/usr/bin/env bash
# rpkg dict export and import: UTF-8 CSV and PO written exactly, read back into the same sorted
# dictionary; GBK conversion errors and parse errors name the record or line.
source "$(dirname "$0")/lib.bash"

dict d.txt k1 '\xc4\xe3\xba\xc3' 'note, with comma' k2 'line1\r\nline2' '' k3 'say "hi"' ''
run 0 dict export d.txt -o d.csv
has "$OUT" "rpkg dict export: 3 records written to d.csv (csv)"
printf 'key,translation,remark\r\nk1,你好,"note, with comma"\r\nk2,"line1\r\nline2",\r\nk3,"say ""hi""",\r\n' >want.csv
same_file d.csv want.csv

run 0 dict export d.txt -o d.po
has "$(cat d.po)" 'charset=UTF-8'
has "$(cat d.po)" 'msgctxt "k1"
msgid "note, with comma"
msgstr "你好"'
has "$(cat d.po)" 'msgctxt "k2"
msgid "k2"
msgstr ""
"line1\r\n"
"line2"'

# Both come back as the same dictionary.
run 0 dict import d.csv -o from-csv.txt
has "$OUT" "rpkg dict import: 3 records written to from-csv.txt, sorted"
run 0 dict import d.po -o from-po.txt
for f in from-csv from-po; do
  run 0 dict export $f.txt -o $f.csv
  same_file $f.csv want.csv
done

# Import sorts; an untranslated PO entry is left out and said so.
printf 'key,translation\nzz,last\naa,first\n' >unsorted.csv
run 0 dict import unsorted.csv -o sorted.txt
run 0 dict check sorted.txt
run 0 dict find sorted.txt aa
has "$OUT" "record 0"
printf 'msgctxt "k"\nmsgid "k"\nmsgstr "x"\n\nmsgctxt "u"\nmsgid "u"\nmsgstr ""\n' >partial.po
run 0 dict import partial.po -o partial.txt
has "$OUT" "1 records written"
has "$ERR" "1 untranslated (empty msgstr) and 0 fuzzy entries were left out"

# Refusals.
printf 'key,translation\r\nk,😀\r\n' >emoji.csv
run 1 dict import emoji.csv -o e.txt
has "$ERR" "rpkg dict import: emoji.csv line 2 (key \"k\"): the translation cannot be written in GBK: the character U+1F600 at position 0 (GBK has no such character)"
printf 'key,translation\r\nk,"open\r\n' >open.csv
run 1 dict import open.csv -o o.txt
has "$ERR" "open.csv line 2: a quoted field is never closed"
printf 'msgid "a"\nmsgid_plural "as"\nmsgstr[0] "x"\n' >plural.po
run 1 dict import plural.po -o p.txt
has "$ERR" "plural.po line 2: plural entries (msgid_plural, msgstr[n]) are not supported"
printf 'key,translation\nk,one\nj,x\nk,two\n' >dup.csv
run 1 dict import dup.csv -o dup.txt
has "$ERR" "line 2 and line 4 have the same key \"k\""
run 0 dict import dup.csv -o dup.txt --keep last
run 0 dict find dup.txt k
has "$OUT" "CHI: two"
printf 'key,translation\nk,a zelkt_res_CHI_End\n' >marker.csv
run 1 dict import marker.csv -o m.txt
has "$ERR" "line 2 (key \"k\"): its CHI text holds the marker \"zelkt_res_CHI_End\", which the dictionary's text format cannot hold"
[ ! -e e.txt ] && [ ! -e o.txt ] && [ ! -e m.txt ] || fail "a refused import wrote its output"

dict bad.txt k '\x80' ''
run 1 dict export bad.txt -o bad.csv
has "$ERR" "rpkg dict export: bad.txt: record 0 (key \"k\"): its CHI text is not valid GBK (byte 0x80 at position 0), so it has no UTF-8 form"
run 2 dict import d.txt -o x.txt
has "$ERR" "d.txt: say --format csv or --format po"
