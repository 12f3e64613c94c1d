#!/usr/bin/env bash
# rpkg dict check: a clean dictionary, each kind of error (exit 1) and warning (exit 0) it
# reports, the parse error in the terminal's encoding, and the coverage of a package's subtitle
# keys.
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
run 0 dict check extra.txt --package game.pc_rpkg
has "$OUT" "  warning: extra.txt record 2: its key \"zzz\" is no subtitle's key in the package"
has "$OUT" "1 warning found; rpkg patch installs it as it is"

dict bad.txt b 1 '' a 2 '' a 3 '' ' c ' 4 '' d '\x80\x20' ''
run 1 dict check bad.txt
has "$OUT" "bad.txt: 5 records"
has "$OUT" "error: bad.txt record 0 (key \"b\") is out of order, so the searches never find it; rpkg dict sort fixes it"
has "$OUT" "error: bad.txt record 3 (key \" c \") is out of order"
has "$OUT" "error: bad.txt record 1 and bad.txt record 2 have the same key \"a\": a search finds only one of them"
has "$OUT" "warning: bad.txt record 3: its key \" c \" has blanks at its start and end; lookups trim their key, so it is never found"
has "$OUT" "error: bad.txt record 4 (key \"d\"): its CHI text is not valid GBK (byte 0x80 at position 0: the euro sign"
has "$OUT" "4 errors, 1 warning found; rpkg patch refuses it"

# Every later record of a key is named beside the key's first record, wherever they stand.
dict same.txt k 1 '' a 2 '' k 3 '' k 4 '' a 5 ''
run 1 dict check same.txt
dups=$(grep 'have the same key' <<<"$OUT")
[ "$dups" = '  error: same.txt record 1 and same.txt record 4 have the same key "a": a search finds only one of them
  error: same.txt record 0 and same.txt record 2 have the same key "k": a search finds only one of them
  error: same.txt record 0 and same.txt record 3 have the same key "k": a search finds only one of them' ] ||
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
has "$OUT" "error: swallowed.txt line 10: record 0's Remark00 text runs on into line 12 (\"zelkt_res_No.1\"): its \"zelkt_res_Remark00_End\" line is missing, misspelt or ends in LF, so the record there is lost"
# A misspelt start marker, or one whose line ends in LF inside a CR LF text: the parse takes the
# next record's texts for the record, and every command that reads it refuses it, naming the line.
dict two.txt "${SORTED[0]}" 'x' '' "${SORTED[1]}" 'y' ''
sed 's/^zelkt_res_ENG_Start\r$/zelkt_res_ENG_Strat\r/; 7q' two.txt >strat.txt
tail -n +8 two.txt >>strat.txt
sed '6s/\r$//' two.txt >lf-marker.txt
for f in strat.txt lf-marker.txt; do
  run 1 dict check "$f"
  has "$OUT" "$f: 1 records"
  has "$OUT" "error: $f line 6: "
  has "$OUT" "stands where record 0's \"zelkt_res_ENG_Start\" belongs"
  has "$OUT" "so the record takes the ENG text of line 18, another record's"
  run 1 dict sort "$f" -o sorted-$f
  has "$ERR" "rpkg dict sort: $f line 6: "
  [ ! -e sorted-$f ] || fail "sorted-$f was written"
  cp game.pc_rpkg before.pc_rpkg
  run 1 patch game.pc_rpkg --dict "$f"
  has "$ERR" "1 error (1 of marker lines out of place)"
  same_file game.pc_rpkg before.pc_rpkg
done
has "$(sed -n 6p strat.txt)" "zelkt_res_ENG_Strat"
# Text that only resembles a marker, or a marker the parse does not look for in that section, is
# text: what dict import writes from such a translation reads back as it was.
dict resembles.txt k1 'zelkt_res_CHI_En' '' k2 'zelkt_res_ENG_End and zelkt_res_No' 'zelkt_res_CHI_Start'
run 0 dict check resembles.txt
lacks "$OUT" "holds the marker"

# (Not "nul.txt": Windows takes NUL, with any extension, for its null device.)
printf 'x\0y' >zero-byte.txt
run 1 dict check zero-byte.txt
has "$OUT" "a NUL byte at offset 1 ends the text: the 1 bytes after it are never read"
printf 'no markers' >none.txt
run 1 dict check none.txt
has "$OUT" "no records: no \"zelkt_res_No.\" entry marker at the start of a line"
: >empty.txt
run 1 dict check empty.txt
has "$ERR" "rpkg dict check: empty.txt: is empty"
run 1 dict check missing.txt
has "$ERR" "rpkg dict check: missing.txt: cannot open it"

# Against a package, the subtitles left untranslated are named with why: no record, a record
# whose CHI is the current text (an untouched txt template), a record the lookups miss. A key of
# no subtitle is a warning; a record the order hides is an error.
mapfile -t ALL < <(cat m1.keys m2.keys | LC_ALL=C sort)
dict partial.txt "${ALL[0]}" '\xba\xdc\xbe\xc3\xd2\xd4\xc7\xb0' '' "${ALL[1]}" 'It is over.' '' \
  zzz 'z' '' "${ALL[2]}" 'x' ''
run 1 dict check partial.txt --package game.pc_rpkg
has "$OUT" "game.pc_rpkg: 1 of 5 subtitle keys translated (20.0%)"
has "$OUT" "4 subtitles left untranslated:"
has "$OUT" "  entry 9999AAAABBBBCCCCh, key \"${ALL[1]}\": \"It is over.\" (the record holds the current text)"
has "$OUT" "key \"${ALL[2]}\": \"Then the storm came.\" (its record is out of the lookups' reach)"
has "$OUT" "key \"${ALL[4]}\": \"We must go.\" (no record)"
has "$OUT" "warning: partial.txt record 2: its key \"zzz\" is no subtitle's key in the package"
has "$OUT" "error: partial.txt record 3 (key \"${ALL[2]}\") is out of order, so the searches never find it"
has "$OUT" "1 error, 1 warning found"

# Past 50 of a kind, the rest are counted.
lines=()
for i in $(seq 60); do lines+=("$((i * 100)):50:Line $i."); done
movie long "${lines[@]}"
package long.pc_rpkg plain 0x5=long
dict one.txt "$(head -n 1 long.keys)" 'x' ''
run 0 dict check one.txt --package long.pc_rpkg
has "$OUT" "59 subtitles left untranslated:"
has "$OUT" "  ... and 9 more"
[ "$(grep -c '(no record)' <<<"$OUT")" = 50 ] || fail "not 50 untranslated subtitles named"

# A dictionary saved as UTF-8 is read as its GBK conversion, as rpkg patch reads it, and says
# so; one with LF line ends is refused as such, naming the command that converts it.
dict utf8.txt "${SORTED[0]}" '很久以前' ''
run 0 dict check utf8.txt
has "$ERR" "utf8.txt: its texts are UTF-8; read as their GBK conversion"
tr -d '\r' <good.txt >lf.txt
run 1 dict check lf.txt
has "$OUT" "  error: lf.txt: its lines end in LF, not CR LF (a checkout or an editor can do that), so no record is found; convert it with: rpkg dict convert"

# A translated CSV or PO file is checked as the dictionary rpkg patch makes of it: empty
# translations left out, duplicates and lines named in the file's own terms.
printf 'key,source,translation,remark\r\n"%s",Long ago.,很久以前。,\r\n"%s",Thank you.,,\r\nk,,a,\r\nk,,b,\r\n' \
  "${KEYS1[0]}" "${KEYS2[1]}" >round.csv
run 1 dict check round.csv --package game.pc_rpkg
has "$OUT" "round.csv: 3 records"
has "$ERR" "rpkg dict check: note: round.csv: 1 row with an empty translation left out"
has "$OUT" "round.csv line 4 and round.csv line 5 have the same key \"k\""
has "$OUT" "game.pc_rpkg: 1 of 5 subtitle keys translated (20.0%)"
has "$OUT" "  warning: round.csv line 4: its key \"k\" is no subtitle's key in the package
  warning: round.csv line 5: its key \"k\" is no subtitle's key in the package"
printf 'msgctxt "%s"\nmsgid "Long ago."\nmsgstr "很久以前。"\n' "${KEYS1[0]}" >round.po
run 0 dict check round.po --package game.pc_rpkg
has "$OUT" "round.po: 1 records"
has "$OUT" "game.pc_rpkg: 1 of 5 subtitle keys translated (20.0%)"
printf 'msgctxt "k"\nmsgid "Hello."\nmsgstr ""\n' >empty.po
run 0 dict check empty.po --package game.pc_rpkg
has "$OUT" "empty.po: 0 records"
has "$OUT" "game.pc_rpkg: 0 of 5 subtitle keys translated (0.0%)"
has "$OUT" "warning: empty.po: holds no translated entries, so there is nothing to install from it"
# A PO file with no entries at all, or a CSV file of its header row: nothing to install is a
# warning, not a clean bill.
printf 'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n' >no-entries.po
printf 'key,translation\r\n' >header-only.csv
for f in no-entries.po header-only.csv; do
  run 0 dict check "$f"
  has "$OUT" "$f: 0 records"
  has "$OUT" "  warning: $f: holds no "
  has "$OUT" ", so there is nothing to install from it"
  has "$OUT" "1 warning found; there is nothing for rpkg patch to install"
  lacks "$OUT" "no problems found"
  run 1 dict check "$f" --strict
done
printf 'key,translation\nk,\xc4\xe3\n' >gbk.csv
run 1 dict check gbk.csv
has "$ERR" "rpkg dict check: gbk.csv: is not UTF-8 (byte 0xC4 on line 2) but reads as GBK"
