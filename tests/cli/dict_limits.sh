#!/usr/bin/env bash
# A translation whose dictionary text would pass the 200,000,000 bytes a dictionary may hold is
# refused where the read learns it: a PO or CSV file at the record that takes the text past it
# (so a row that cannot be read after that point is never reached), a binary dictionary by its
# record count before it is loaded.
source "$(dirname "$0")/lib.bash"

limit="would hold more than the 200000000 bytes a dictionary may hold"
rows=1400000

# Tiny records, each of which makes some 155 bytes of dictionary text, then one broken record.
LC_ALL=C awk -v n="$rows" 'BEGIN {
  printf "key,translation\r\n"
  for (i = 0; i < n; i++) printf "k%d,t\r\n", i
  printf "broken,row,with,too,many,fields\r\n"
}' >tiny.csv
LC_ALL=C awk -v n="$rows" 'BEGIN {
  printf "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"
  for (i = 0; i < n; i++) printf "\nmsgctxt \"k%d\"\nmsgid \"s\"\nmsgstr \"t\"\n", i
  printf "\nmsgid \"unterminated\n"
}' >tiny.po
# The format word 1 and a count of 2,000,000 records, whose markers alone pass the limit.
printf '\001\000\000\000\200\204\036\000' >many.bin

for file in tiny.csv tiny.po; do
  run 1 dict check "$file"
  has "$ERR" "$file line " "$file"
  has "$ERR" "records up to here $limit" "$file"
  lacks "$ERR" "fields" "$file"
  lacks "$ERR" "unterminated" "$file"
  run 1 dict import "$file" -o out.txt
  has "$ERR" "records up to here $limit" "$file (import)"
  [ ! -e out.txt ] || fail "dict import $file wrote out.txt"
done

run 1 dict check many.bin
has "$ERR" "many.bin: the dictionary text made of its 2000000 records $limit"

echo "PASS [$CASE]"
