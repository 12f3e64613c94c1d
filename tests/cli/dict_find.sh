#!/usr/bin/env bash
# rpkg dict find: a lookup as the patch call makes it, blanks at the key's ends ignored; a miss,
# and a record that only the order of the file hides.
source "$(dirname "$0")/lib.bash"

dict d.txt a A ra b '\xc4\xe3\xba\xc3' ''
run 0 dict find d.txt b
[ "$OUT" = $'record 1\nENG: b\nCHI: 你好\nRemark00: ' ] || fail "found: $OUT"
run 0 dict find d.txt '  a  '
has "$OUT" "record 0"
run 1 dict find d.txt c
has "$ERR" "rpkg dict find: d.txt: \"c\" is not found"

dict unsorted.txt c 1 '' a 2 '' b 3 ''
run 1 dict find unsorted.txt c
has "$ERR" "\"c\" is not found by the search, but record 0 holds it: the records are out of order (rpkg dict sort)"
run 1 dict find missing.txt a
has "$ERR" "missing.txt: cannot open it"

# --text: records whose ENG, CHI or Remark00 hold every word, typed in UTF-8 and matched in GBK,
# Latin letters in either case, and never inside a two-byte character (\x81\x61 ends in "a").
dict t.txt \
  k1 'Then the storm came.' 'entry 1, check the tone' \
  k2 '\xc4\xe3\xba\xc3' 'entry 2' \
  k3 '\x81\x61' 'entry 3' \
  k4 'The STORM passed.' ''
cases=(
  # words, | between them (a phrase with blanks is one word) | records found
  "storm|0 3"
  "STORM|came|0"
  "你好|1"
  "tone|0"
  "K2|1"
  "entry 3|2"
  "a|0 3"
  "storm passed|3"
)
for c in "${cases[@]}"; do
  IFS='|' read -r -a fields <<<"$c"
  want=${fields[-1]}
  unset 'fields[-1]'
  run 0 dict find t.txt --text "${fields[@]}"
  got=$(grep '^record ' <<<"$OUT" | cut -d' ' -f2 | tr '\n' ' ')
  [ "$got" = "$want " ] || fail "--text ${fields[*]}: found records $got, expected $want"
done
run 0 dict find t.txt --text 好
has "$OUT" $'record 1\nENG: k2\nCHI: 你好\nRemark00: entry 2'
run 1 dict find t.txt --text passed tone
has "$ERR" "rpkg dict find: t.txt: no record holds \"passed\", \"tone\""
run 1 dict find t.txt --text 'came storm'
# KEY and --text: one of them, never both or neither.
run 2 dict find t.txt k1 --text storm
has "$ERR" "give either a KEY or --text WORDS, not both"
run 2 dict find t.txt
has "$ERR" "give a KEY to look up, or --text WORDS to search for"
