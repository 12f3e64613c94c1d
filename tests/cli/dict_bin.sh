#!/usr/bin/env bash
# rpkg dict to-bin and from-bin: the exact bytes of the binary form, read back by the
# dictionary's own loader; the refusals.
source "$(dirname "$0")/lib.bash"

dict d.txt a '\xc4\xe3' r bc '' x
run 0 dict to-bin d.txt -o d.bin
has "$OUT" "rpkg dict to-bin: 2 records written to d.bin (69 bytes)"
{
  le32 1
  le32 2
  for w in 0 2 5 1 2 1 7 10 11 2 0 1; do le32 $w; done
  printf 'a\0\304\343\0r\0bc\0\0x\0'
} >want.bin
same_file d.bin want.bin

run 0 dict from-bin d.bin -o back.txt
has "$OUT" "rpkg dict from-bin: 2 records written to back.txt"
run 0 dict export d.txt -o d.csv
run 0 dict export back.txt -o back.csv
same_file d.csv back.csv

{ le32 1; le32 0; } >empty.bin
run 0 dict from-bin empty.bin -o empty.txt
has "$OUT" "0 records written to empty.txt"

dict unsorted.txt b 1 '' a 2 ''
run 1 dict to-bin unsorted.txt -o u.bin
has "$ERR" "unsorted.txt: record 0 and record 1 are out of order; the binary form must be sorted with one record per key (rpkg dict sort first)"
{ le32 2; le32 0; } >v2.bin
run 1 dict from-bin v2.bin -o v2.txt
has "$ERR" "v2.bin: its format word is 2, not 1: no binary dictionary"
{ le32 1; le32 5; } >short.bin
run 1 dict from-bin short.bin -o s.txt
has "$ERR" "short.bin: the loader refuses it: its 5 records do not fit the file, or a text lies outside the text pool"
printf 'abc' >tiny.bin
run 1 dict from-bin tiny.bin -o t.txt
has "$ERR" "tiny.bin: holds 3 bytes, fewer than the 8-byte header of a binary dictionary"
[ ! -e u.bin ] && [ ! -e v2.txt ] && [ ! -e s.txt ] || fail "a refused conversion wrote its output"
