#!/usr/bin/env bash
# rpkg dict export and import: UTF-8 CSV and PO written exactly, read back into the same sorted
# dictionary; empty translations left out and counted; CSV in other encodings and separators;
# GBK conversion errors and parse errors name the file and the record or line.
source "$(dirname "$0")/lib.bash"

dict d.txt k1 '\xc4\xe3\xba\xc3' 'note, with comma' k2 'line1\r\nline2' '' k3 'say "hi"' ''
run 0 dict export d.txt -o d.csv
has "$OUT" "rpkg dict export: 3 records written to d.csv (csv)"
printf '\xef\xbb\xbfkey,source,translation,remark\r\nk1,,你好,"note, with comma"\r\nk2,,"line1\r\nline2",\r\nk3,,"say ""hi""",\r\n' >want.csv
same_file d.csv want.csv

run 0 dict export d.txt -o d.po
has "$(cat d.po)" 'charset=UTF-8'
has "$(cat d.po)" 'Project-Id-Version: d.txt'
# A dictionary has no source text: the key stands in for it, the remark is a comment.
has "$(cat d.po)" '#. note, with comma
msgctxt "k1"
msgid "k1"
msgstr "你好"'
has "$(cat d.po)" 'msgctxt "k2"
msgid "k2"
msgstr ""
"line1\r\n"
"line2"'

# Both come back as the same dictionary.
run 0 dict import d.csv -o from-csv.txt
has "$OUT" "rpkg dict import: 3 records of d.csv written to from-csv.txt, sorted"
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
has "$OUT" "1 records of partial.po written"
has "$ERR" "rpkg dict import: note: partial.po: 1 untranslated (empty msgstr) and 0 fuzzy entries were left out"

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
has "$ERR" "rpkg dict import: dup.csv line 2 and dup.csv line 4 have the same key \"k\""
has "$ERR" "rpkg dict import: dup.csv: the searches find only one record per key: pass --keep"
run 0 dict import dup.csv -o dup.txt --keep last
run 0 dict find dup.txt k
has "$OUT" "CHI: two"
printf 'key,translation\nk,a zelkt_res_CHI_End\n' >marker.csv
run 1 dict import marker.csv -o m.txt
has "$ERR" "line 2 (key \"k\"): its CHI text holds the marker \"zelkt_res_CHI_End\", which the dictionary's text format cannot hold"
[ ! -e e.txt ] && [ ! -e o.txt ] && [ ! -e m.txt ] || fail "a refused import wrote its output"

dict bad.txt k '\x80' ''
run 1 dict export bad.txt -o bad.csv
has "$ERR" "rpkg dict export: bad.txt: record 0 (key \"k\"): its CHI text is not valid GBK (byte 0x80 at position 0: the euro sign of the Windows Chinese code page, which GBK does not have (write EUR)), so it has no UTF-8 form"
run 2 dict import d.txt -o x.txt
has "$ERR" "d.txt: say --format csv or --format po"

# An empty translation means "not translated": the row is left out and counted, never
# installed as an empty subtitle. A file of nothing but such rows makes no dictionary.
printf 'key,source,translation,remark\r\na,Hello.,,\r\nb,Bye.,再见。,\r\nc,Yes.,,\r\n' >some.csv
run 0 dict import some.csv -o some.txt
has "$OUT" "rpkg dict import: 1 records of some.csv written to some.txt, sorted"
has "$ERR" "rpkg dict import: note: some.csv: 2 rows with an empty translation left out (not translated)"
run 1 dict find some.txt a
printf 'key,source,translation\na,Hello.,\n' >none.csv
run 1 dict import none.csv -o none.txt
has "$ERR" "rpkg dict import: none.csv: holds no translated records; no dictionary was written"
[ ! -e none.txt ] || fail "none.txt was written"
# A file with no entries at all is no mistake: nothing is written, and the import says so.
printf 'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n' >no-entries.po
run 0 dict import no-entries.po -o no-entries.txt
has "$ERR" "rpkg dict import: warning: no-entries.po: holds no entries, so there is nothing to install from it; no dictionary was written"
[ ! -e no-entries.txt ] || fail "no-entries.txt was written"

# The same rows however a spreadsheet saved them: byte-order mark or none, CR LF or LF,
# semicolons, GBK and UTF-16 (by its byte-order mark, or by --encoding).
rows='key,translation\nk,你好\nj,再见\n'
printf "$rows" >lf.csv
printf "$rows" | sed 's/$/\r/' >crlf.csv
printf '\xef\xbb\xbf'"$rows" >bom.csv
printf "$rows" | tr , ';' >semicolon.csv
printf "$rows" | iconv -f UTF-8 -t GBK >gbk.csv
{ printf '\xff\xfe'; printf "$rows" | iconv -f UTF-8 -t UTF-16LE; } >utf16bom.csv
{ printf '\xfe\xff'; printf "$rows" | iconv -f UTF-8 -t UTF-16BE; } >utf16be.csv
printf "$rows" | iconv -f UTF-8 -t UTF-16LE >utf16.csv
# The dictionary's first line holds the time it was written.
same_records() {
  cmp -s <(tail -n +2 "$1") <(tail -n +2 "$2") || fail "$1 and $2 hold other records"
}
run 0 dict import lf.csv -o lf.txt
for f in crlf bom semicolon utf16bom utf16be; do
  run 0 dict import $f.csv -o $f.txt
  same_records $f.txt lf.txt
done
for f in gbk:gbk utf16:utf-16; do
  run 0 dict import ${f%:*}.csv -o ${f%:*}.txt --encoding ${f#*:}
  same_records ${f%:*}.txt lf.txt
done
# A CSV that is not UTF-8 but reads as GBK is named so, with the option that reads it.
run 1 dict import gbk.csv -o x.txt
has "$ERR" "rpkg dict import: gbk.csv: is not UTF-8 (byte 0xC4 on line 2) but reads as GBK"
has "$ERR" "read it with --encoding gbk"
printf 'key,translation\nk,\xff\xff\n' >garbage.csv
run 1 dict import garbage.csv -o x.txt
has "$ERR" "rpkg dict import: garbage.csv: is not UTF-8 (byte 0xFF on line 2); say its encoding with --encoding"
run 1 dict import utf16bom.csv -o x.txt --encoding gbk
has "$ERR" "utf16bom.csv: starts with a UTF-16 byte-order mark, so it is UTF-16, not gbk"
run 1 dict import bom.csv -o x.txt --encoding gbk
has "$ERR" "bom.csv: starts with a UTF-8 byte-order mark, so it is UTF-8, not gbk"
printf 'k\0,' >odd.csv
run 1 dict import odd.csv -o x.txt --encoding utf-16le
has "$ERR" "odd.csv: cannot be read as UTF-16: an odd number of bytes (3)"
[ ! -e x.txt ] || fail "a refused import wrote x.txt"
# --encoding gbk reads a PO file too, whatever its header says.
run 0 dict import partial.po -o x.txt --encoding gbk
rm -f x.txt

# A PO file keeps the remark in its comments, and takes msgstr as the translation.
printf '#. entry 1h\n#. second line\nmsgctxt "k"\nmsgid "Hello."\nmsgstr "你好"\n' >remark.po
run 0 dict import remark.po -o remark.txt
run 0 dict find remark.txt k
has "$OUT" "CHI: 你好"
has "$OUT" "Remark00: entry 1h
second line"
