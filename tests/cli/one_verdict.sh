#!/usr/bin/env bash
# One verdict: rpkg dict check and rpkg patch read the same translations (dictionary text, PO,
# CSV) and judge them alike. Over a table of good, doubtful and bad files, patch installs exactly
# those that check passes, and what it installs is the text check read; what check calls an error
# leaves the package as it was.
source "$(dirname "$0")/lib.bash"
sample
cp game.pc_rpkg original
mapfile -t SORTED < <(printf '%s\n' "${KEYS1[0]}" "${KEYS2[1]}" | LC_ALL=C sort)
gbk() { printf '%s' "$1" | iconv -f UTF-8 -t GBK; }

# Good: every form of the same two translations.
dict good.txt "${SORTED[0]}" "$(gbk '很久以前。')" '' "${SORTED[1]}" "$(gbk '谢谢。')" ''
printf 'msgctxt "%s"\nmsgid "Long ago."\nmsgstr "很久以前。"\n\nmsgctxt "%s"\nmsgid "Thank you."\nmsgstr "谢谢。"\n' \
  "${KEYS1[0]}" "${KEYS2[1]}" >good.po
printf 'key,source,translation,remark\r\n"%s",Long ago.,很久以前。,\r\n"%s",Thank you.,谢谢。,\r\n' \
  "${KEYS1[0]}" "${KEYS2[1]}" >good.csv
# Doubtful (warnings): a key of no subtitle beside a good one; one source of three that is not
# the package's text.
dict extra.txt "${SORTED[0]}" "$(gbk '很久以前。')" '' zzz 'z' ''
printf 'key,source,translation,remark\r\n"%s",Long ago.,很久以前。,\r\n"%s",Thank you.,谢谢。,\r\n"%s",It was over.,结束了。,\r\n' \
  "${KEYS1[0]}" "${KEYS2[1]}" "${KEYS2[0]}" >one-source.csv
# Bad (errors).
printf 'msgctxt "%s"\nmsgid "Long ago."\nmsgstr "€5"\n' "${KEYS1[0]}" >euro.po
dict euro.txt "${KEYS1[0]}" '\x80\x35' ''
dict user-area.txt "${KEYS1[0]}" '\xaa\xa1' ''
printf 'key,source,translation\r\n"%s",Long ago.,a\r\n"%s",Long ago.,b\r\n' "${KEYS1[0]}" "${KEYS1[0]}" >twice.csv
printf 'msgid "Long ago."\nmsgstr "很久以前。"\n\nmsgid "Thank you."\nmsgstr "谢谢。"\n' >no-context.po
printf 'key,source,translation\r\n"%s",Err:509,Err:520\r\n' "${KEYS1[0]}" >formula.csv
dict elsewhere.txt aaa 'a' '' bbb 'b' ''
dict marker.txt "${KEYS1[0]}" 'x\r\nzelkt_res_No.00000001' ''
dict unsorted.txt "${SORTED[1]}" 'b' '' "${SORTED[0]}" 'a' '' "${SORTED[1]}zz" 'c' ''

# FILE|EXIT|what check says|the translations patch installs (UTF-8, ;-separated)
cases=(
  "good.txt|0|no problems found|很久以前。;谢谢。"
  "good.po|0|no problems found|很久以前。;谢谢。"
  "good.csv|0|no problems found|很久以前。;谢谢。"
  "extra.txt|0|warning: extra.txt record 1: its key \"zzz\" is no subtitle's key in the package|很久以前。"
  "one-source.csv|0|its source \"It was over.\" is not the subtitle's text \"It is over.\"|很久以前。;谢谢。;结束了。"
  "euro.po|1|byte 0x80 at position 0: the euro sign of the Windows Chinese code page|"
  "euro.txt|1|byte 0x80 at position 0|"
  "user-area.txt|1|lie in GBK's user-defined area|"
  "twice.csv|1|twice.csv line 2 and twice.csv line 3 have the same key|"
  "no-context.po|1|none of its 2 records has the key of a subtitle of the package|"
  "formula.csv|1|its source \"Err:509\" is not the subtitle's text \"Long ago.\"|"
  "elsewhere.txt|1|none of its 2 records has the key of a subtitle of the package|"
  "marker.txt|1|record 0's CHI text runs on into line 11|"
  "unsorted.txt|1|is out of order, so the searches never find it|"
)
for c in "${cases[@]}"; do
  IFS='|' read -r file code said installed <<<"$c"
  cp original game.pc_rpkg
  run "$code" dict check "$file" --package game.pc_rpkg
  has "$OUT" "$said"
  run "$code" patch game.pc_rpkg --dict "$file"
  if [ "$code" != 0 ]; then
    has "$ERR" "nothing was changed"
    same_file game.pc_rpkg original
    continue
  fi
  run 0 keys game.pc_rpkg -o "after-$file.txt" --force
  texts=$(iconv -f GBK -t UTF-8 "after-$file.txt" | tr -d '\r')
  IFS=';' read -ra want <<<"$installed"
  for t in "${want[@]}"; do
    grep -qxF "$t" <<<"$texts" || fail "$file: \"$t\" is not in the patched package"
  done
done

# --force installs what check calls an error, saying so; --allow-unsorted overrides only the
# order.
cp original game.pc_rpkg
run 0 patch game.pc_rpkg --dict formula.csv --force
has "$ERR" "installed anyway (--force)"
cp original game.pc_rpkg
run 0 patch game.pc_rpkg --dict unsorted.txt --allow-unsorted
has "$ERR" "--allow-unsorted"
cp original game.pc_rpkg
run 1 patch game.pc_rpkg --dict euro.txt --allow-unsorted
same_file game.pc_rpkg original

# A check with --strict fails on warnings too; the JSON says errors and warnings apart.
run 1 dict check extra.txt --package game.pc_rpkg --strict
run 0 dict check extra.txt --package game.pc_rpkg --json
has "$OUT" '"errors":0,"warnings":1,"ok":true'

# Two movies laid out alike give the same keys to different texts: check and patch both say that
# one translation will show for all of them; a key shared by the same text (the same movie in
# two entries) stays quiet.
movie a1 "0:2500:Press A to jump." "2500:1000:Well done."
movie a2 "0:2500:Press B to run." "2500:1000:Well done."
package alike.pc_rpkg plain 0x1=a1 0x2=a2 0x3=a1
mapfile -t AK <a1.keys
dict alike.txt "${AK[0]}" "$(gbk '按A跳。')" ''
cp alike.pc_rpkg alike.orig
run 0 dict check alike.txt --package alike.pc_rpkg
has "$OUT" "warning: the key \"${AK[0]}\" is the key of 2 different texts (\"Press A to jump.\" in entry 0000000000000001h and 1 more; \"Press B to run.\" in entry 0000000000000002h): one translation shows for all of them"
has "$OUT" "1 warning found"
lacks "$OUT" "(\"Well done."
run 0 patch alike.pc_rpkg --dict alike.txt
has "$ERR" "rpkg patch: warning: the key \"${AK[0]}\" is the key of 2 different texts"

# dict import and merge hold the records to the same verdict: the euro sign's byte is refused
# before anything is written.
run 1 dict import euro.po -o euro-import.txt
has "$ERR" "rpkg dict import: error: euro.po line 1 (key \"${KEYS1[0]}\"): its CHI text is not valid GBK (byte 0x80 at position 0"
[ ! -e euro-import.txt ] || fail "dict import wrote what check calls an error"
run 1 merge --old original --dict euro.txt original -o euro-merged.txt
has "$ERR" "rpkg merge: euro.txt: 1 error (1 of CHI texts the game cannot show); rpkg dict check euro.txt lists them; nothing was written"
[ ! -e euro-merged.txt ] || fail "merge carried on what check calls an error"

# pack rebuilds through the same run: a translation with an error makes no pack.
run 1 pack original --dict euro.txt -o euro-pack
has "$ERR" "rpkg pack: error: euro.txt record 0"
has "$ERR" "rpkg pack: euro.txt: 1 error (1 of CHI texts the game cannot show); rpkg dict check euro.txt lists them; no pack was made"
[ ! -e euro-pack ] || fail "pack shipped what check calls an error"

# A dictionary text whose translation breaks lines with LF where the subtitle's text uses CR LF
# is named; a PO or CSV translation takes its source's line breaks when it is read.
movie two "0:2500:First line."$'\r\n'"Second line."
package two.pc_rpkg plain 0x7=two
mapfile -t TK <two.keys
dict lf-break.txt "${TK[0]}" 'Erste Zeile.\nZweite Zeile.' ''
run 0 dict check lf-break.txt --package two.pc_rpkg
has "$OUT" "warning: lf-break.txt record 0 (key \"${TK[0]}\"): its translation breaks lines with LF where the subtitle's text uses CR LF"
printf 'msgctxt "%s"\nmsgid "First line.\\r\\nSecond line."\nmsgstr "Erste Zeile.\\nZweite Zeile."\n' "${TK[0]}" >break.po
run 0 dict check break.po --package two.pc_rpkg
lacks "$OUT" "breaks lines"
cp two.pc_rpkg two.orig
run 0 patch two.pc_rpkg --dict break.po
run 0 keys two.pc_rpkg -o two-after.txt
grep -q $'Erste Zeile.\r\nZweite Zeile.' two-after.txt || fail "the translation's line break is not the source's CR LF"
