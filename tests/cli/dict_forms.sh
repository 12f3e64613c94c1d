#!/usr/bin/env bash
# Every form a translation file takes, read alike by every command that reads one: the
# dictionary text (GBK, UTF-8, UTF-16), PO and POT, CSV (UTF-8, UTF-16 with or without its
# mark, GBK by --encoding), a spreadsheet's "Unicode text" named .txt and the binary dictionary
# give dict find, sort, diff, export, to-bin, convert, import, merge --dict and pack the same
# records.
# A translation's line breaks follow its source's; a message names only options the command has;
# rpkg keys -o FILE.pot writes a PO template that gettext's tools take.
source "$(dirname "$0")/lib.bash"

sample
# The sample's five subtitles translated, one on two lines, one remark with a comma (quoted in
# CSV): the sorted GBK dictionary every form is read against.
dict ref.utf8.txt \
  "${KEYS1[0]}" '很久以前。' 'entry 1, first' \
  "${KEYS1[1]}" '然后\r\n风暴来了。' '' \
  "${KEYS1[2]}" '我们得走了。' 'r3' \
  "${KEYS2[0]}" '结束了。' '' \
  "${KEYS2[1]}" '谢谢你。' 'r5'
iconv -f UTF-8 -t GBK ref.utf8.txt >ref.unsorted.txt
run 0 dict sort ref.unsorted.txt -o ref.txt

# ---- the forms ----
run 0 dict export ref.txt -o f.po
cp f.po f.pot
run 0 dict export ref.txt -o f.csv
run 0 dict to-bin ref.txt -o f.bin
iconv -f GBK -t UTF-8 ref.txt >utf8.txt
{ printf '\xff\xfe'; iconv -f GBK -t UTF-16LE ref.txt; } >utf16.txt
tail -c +4 f.csv >f.nobom.csv
{ printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE f.nobom.csv; } >utf16.csv
iconv -f UTF-8 -t UTF-16BE f.nobom.csv >utf16be.csv
iconv -f UTF-8 -t GBK f.nobom.csv >gbk.csv
# A spreadsheet's "Unicode text": tab-separated, UTF-16LE with its mark, named .txt.
{
  printf 'key\tsource\ttranslation\tremark\r\n'
  printf '%s\t\t%s\t%s\r\n' "${KEYS1[0]}" '很久以前。' 'entry 1, first'
  printf '%s\t\t"%s"\t\r\n' "${KEYS1[1]}" $'然后\r\n风暴来了。'
  printf '%s\t\t%s\t%s\r\n' "${KEYS1[2]}" '我们得走了。' 'r3'
  printf '%s\t\t%s\t\r\n' "${KEYS2[0]}" '结束了。'
  printf '%s\t\t%s\t%s\r\n' "${KEYS2[1]}" '谢谢你。' 'r5'
} | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >unicode.txt

# What the reference gives: each key's record, and the merged dictionary.
declare -A found
for key in "${KEYS1[@]}" "${KEYS2[@]}"; do
  run 0 dict find ref.txt "$key"
  found[$key]=$(tail -n +2 <<<"$OUT")
done
run 0 merge --old game.pc_rpkg --dict ref.txt game.pc_rpkg -o merged.ref.txt
# The dictionary's first line holds the time it was written.
same_records() {
  cmp -s <(tail -n +2 "$1") <(tail -n +2 "$2") || fail "$1 and $2 hold other records"
}

forms=(
  # file | its form (a dictionary text has nothing to import) | options
  "ref.txt|txt|"
  "utf8.txt|txt|"
  "utf16.txt|txt|"
  "f.po|po|"
  "f.pot|po|"
  "f.csv|csv|"
  "f.bin|bin|"
  "unicode.txt|csv|"
  "utf16.csv|csv|"
  "utf16be.csv|csv|"
  "gbk.csv|csv|--encoding gbk"
)
for entry in "${forms[@]}"; do
  IFS='|' read -r f form options <<<"$entry"
  read -r -a opts <<<"$options"
  for key in "${KEYS1[@]}" "${KEYS2[@]}"; do
    run 0 dict find "$f" "$key" "${opts[@]}"
    [ "$(tail -n +2 <<<"$OUT")" = "${found[$key]}" ] || fail "dict find $f $key: $OUT"
  done
  run 0 dict find "$f" --text 风暴 "${opts[@]}"
  [ "$(tail -n +2 <<<"$OUT")" = "${found[${KEYS1[1]}]}" ] || fail "dict find $f --text: $OUT"
  run 0 dict sort "$f" -o "sorted.$f.txt" "${opts[@]}"
  same_records "sorted.$f.txt" ref.txt
  run 0 dict diff ref.txt "$f" "${opts[@]}"
  has "$OUT" "0 added, 0 removed, 0 changed, 5 the same" "dict diff ref.txt $f"
  run 0 dict diff "$f" ref.txt "${opts[@]}"
  run 0 dict export "$f" -o "exported.$f.csv" "${opts[@]}"
  run 0 dict import "exported.$f.csv" -o "back.$f.txt"
  same_records "back.$f.txt" ref.txt
  run 0 dict to-bin "$f" -o "$f.bin" "${opts[@]}"
  same_file "$f.bin" f.bin
  run 0 dict convert "$f" -o "converted.$f.txt" "${opts[@]}"
  same_records "converted.$f.txt" ref.txt
  if [ "$form" = txt ]; then
    run 2 dict import "$f" -o "imported.$f.txt" "${opts[@]}"
    has "$ERR" "say --format csv or --format po"
  else
    run 0 dict import "$f" -o "imported.$f.txt" "${opts[@]}"
    same_records "imported.$f.txt" ref.txt
  fi
  run 0 merge --old game.pc_rpkg --dict "$f" "${opts[@]}" game.pc_rpkg -o "merged.$f.txt"
  same_records "merged.$f.txt" merged.ref.txt
done

# A pack ships the dictionary text made of any form, and says it converted it.
run 0 pack game.pc_rpkg --dict unicode.txt -o pack
has "$OUT" "5 records converted from unicode.txt"
same_records pack/translation.txt ref.txt
# Two forms compared with each other, each told by its content.
run 0 dict diff unicode.txt f.bin
has "$OUT" "0 added, 0 removed, 0 changed, 5 the same"

# ---- line breaks ----
# A translation typed in an editor that breaks lines its own way gets its source's line
# breaks: CR LF where the source's are CR LF, LF where they are LF.
cases=(
  # file | its bytes (printf) | the CHI text installed (printf)
  'crlf.po|msgctxt "k"\nmsgid "a\\r\\nb"\nmsgstr "c\\nd"\n|c\r\nd'
  'lf.po|msgctxt "k"\nmsgid "a\\nb"\nmsgstr "c\\r\\nd"\n|c\nd'
  'crlf.csv|key,source,translation\r\nk,"a\r\nb","c\nd"\r\n|c\r\nd'
  'lf.csv|key,source,translation\nk,"a\nb","c\r\nd"\n|c\nd'
)
for c in "${cases[@]}"; do
  IFS='|' read -r f bytes want <<<"$c"
  # shellcheck disable=SC2059 # the cases are printf formats
  printf "$bytes" >"$f"
  run 0 dict sort "$f" -o "$f.txt"
  has "$ERR" "$f: the line breaks of 1 translation were written as the source writes them"
  # shellcheck disable=SC2059
  has "$(cat "$f.txt")" "$(printf "zelkt_res_CHI_Start\r\n$want\r\nzelkt_res_CHI_End")" "$f.txt"
done
# A translation whose breaks are the source's already is left as it is, and not counted.
printf 'msgctxt "k"\nmsgid "a\\nb"\nmsgstr "c\\nd"\n' >same.po
run 0 dict sort same.po -o same.txt
lacks "$ERR" "line breaks"

# ---- messages ----
# A GBK CSV without --encoding: every command that reads a translation names the option, which
# every one of them has.
for args in "dict find gbk.csv k|1" "dict sort gbk.csv -o x.txt|1" "dict diff ref.txt gbk.csv|2" \
  "dict export gbk.csv -o x.csv|1" "dict to-bin gbk.csv -o x.bin|1" \
  "dict import gbk.csv -o x.txt|1" "merge --old game.pc_rpkg --dict gbk.csv game.pc_rpkg -o x.txt|1"; do
  read -r -a words <<<"${args%|*}"
  run "${args#*|}" "${words[@]}"
  has "$ERR" "gbk.csv: is not UTF-8 (byte 0xBA on line 2) but reads as GBK"
  has "$ERR" "read it with --encoding gbk"
done
[ ! -e x.txt ] && [ ! -e x.csv ] && [ ! -e x.bin ] || fail "a refused read wrote an output"
# A translation read in UTF-16 that GBK cannot hold is named by its line.
{ printf '\xff\xfe'; printf 'key,translation\r\nk,ok\r\nj,😀\r\n' | iconv -f UTF-8 -t UTF-16LE; } >emoji.txt
run 1 dict find emoji.txt k
has "$ERR" "emoji.txt line 3 (key \"j\"): the translation cannot be written in GBK"
# A dictionary text saved as UTF-16 whose bytes are cut short.
head -c 101 utf16.txt >cut.txt
run 1 dict find cut.txt k
has "$ERR" "cut.txt: cannot be read as UTF-16: an odd number of bytes"

# ---- the PO template ----
# rpkg keys -o FILE.pot writes a PO template, as --format pot does: what msgfmt and msgmerge
# read, and what a translation made from it is merged with.
run 0 keys game.pc_rpkg -o new.pot
has "$(head -n 2 new.pot)" $'msgid ""\nmsgstr ""'
run 0 keys game.pc_rpkg -o template.out --format pot
cmp -s <(grep -v Date new.pot) <(grep -v Date template.out) || fail "--format pot wrote another file"
if command -v msgfmt >/dev/null && command -v msgmerge >/dev/null; then
  msgfmt --check -o /dev/null new.pot || fail "msgfmt --check refuses new.pot"
  # Translated, then merged with the template again: the translations stay.
  awk '/^msgstr ""$/ && n++ { print "msgstr \"T" n "\""; next } { print }' new.pot >translated.po
  msgmerge --quiet -o merged.po translated.po new.pot || fail "msgmerge refuses new.pot"
  run 0 dict find merged.po "${KEYS2[1]}"
  has "$OUT" "CHI: T"
fi
run 0 dict export ref.txt -o template.pot
has "$OUT" "5 records written to template.pot (pot)"
lacks "$(cat template.pot)" '很久以前'
