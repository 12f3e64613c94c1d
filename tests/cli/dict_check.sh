#!/usr/bin/env bash
# rpkg dict check: a clean dictionary, each kind of problem it reports (exit 1), the parse error
# in the terminal's encoding, and the coverage of a package's subtitle keys.
source "$(dirname "$0")/lib.bash"
sample
mapfile -t SORTED < <(printf '%s\n' "${KEYS1[0]}" "${KEYS2[1]}" | LC_ALL=C sort)

dict good.txt "${SORTED[0]}" '\xc4\xe3\xba\xc3' 'first' "${SORTED[1]}" 'two\r\nlines' ''
run 0 dict check good.txt
has "$OUT" "good.txt: 2 records"
has "$OUT" "no problems found"
run 0 dict check good.txt --package game.pc_rpkg
has "$OUT" "game.pc_rpkg: 2 of 5 subtitle keys translated (40.0%)"

dict extra.txt "${SORTED[0]}" 'x' '' "${SORTED[1]}" 'y' '' 'zzz' 'z' ''
run 1 dict check extra.txt --package game.pc_rpkg
has "$OUT" "1 dictionary key matches no subtitle of game.pc_rpkg:
  record 2: \"zzz\""
has "$OUT" "1 problem found"

dict bad.txt b 1 '' a 2 '' a 3 '' ' c ' 4 '' d '\x80\x20' ''
run 1 dict check bad.txt
has "$OUT" "bad.txt: 5 records"
has "$OUT" "record 0 and record 1 are out of order (\"b\" sorts after \"a\"): the searches may miss records; rpkg dict sort fixes it"
has "$OUT" "record 2 and record 3 are out of order (\"a\" sorts after \" c \")"
has "$OUT" "record 1 and record 2 have the same key \"a\": a search finds only one of them"
has "$OUT" "record 3: its key \" c \" has blanks at its start and end; lookups trim their key, so it is never found"
has "$OUT" "record 4 (key \"d\"): its CHI text is not valid GBK (byte 0x80 at position 0)"
has "$OUT" "5 problems found"

# Every later record of a key is named beside the key's first record, wherever they stand.
dict same.txt k 1 '' a 2 '' k 3 '' k 4 '' a 5 ''
run 1 dict check same.txt
dups=$(grep 'have the same key' <<<"$OUT")
[ "$dups" = '  record 1 and record 4 have the same key "a": a search finds only one of them
  record 0 and record 2 have the same key "k": a search finds only one of them
  record 0 and record 3 have the same key "k": a search finds only one of them' ] ||
  fail "duplicates reported as: $dups"

# A record without its CHI end marker: the dictionary's own message, in UTF-8 here.
printf '\r\nzelkt_res_No.0\r\nzelkt_res_ENG_Start\r\nk\r\nzelkt_res_ENG_End\r\nzelkt_res_CHI_Start\r\nv\r\n' >broken.txt
run 1 dict check broken.txt
has "$OUT" "parse error at record 0: 没有找到 CHI 段结束关键字，第0个资源 (the records from there on are lost)"

# A record whose Remark00 end marker is missing swallows the record after it.
{
  printf '\r\nzelkt_res_No.0\r\nzelkt_res_ENG_Start\r\na\r\nzelkt_res_ENG_End\r\n'
  printf 'zelkt_res_CHI_Start\r\nA\r\nzelkt_res_CHI_End\r\nzelkt_res_Remark00_Start\r\nr\r\n'
  printf '\r\nzelkt_res_No.1\r\nzelkt_res_ENG_Start\r\nb\r\nzelkt_res_ENG_End\r\n'
  printf 'zelkt_res_CHI_Start\r\nB\r\nzelkt_res_CHI_End\r\nzelkt_res_Remark00_Start\r\n\r\nzelkt_res_Remark00_End\r\n'
} >swallowed.txt
run 1 dict check swallowed.txt
has "$OUT" "swallowed.txt: 1 records"
has "$OUT" "record 0: its Remark00 text holds the marker \"zelkt_res_No.1\"; a marker line before it is probably missing or misspelt"

printf 'x\0y' >nul.txt
run 1 dict check nul.txt
has "$OUT" "a NUL byte at offset 1 ends the text: the 1 bytes after it are never read"
printf 'no markers' >none.txt
run 1 dict check none.txt
has "$OUT" "no records: no \"zelkt_res_No.\" entry marker at the start of a line"
: >empty.txt
run 1 dict check empty.txt
has "$ERR" "rpkg dict check: empty.txt: is empty"
run 1 dict check missing.txt
has "$ERR" "rpkg dict check: missing.txt: cannot open it"
