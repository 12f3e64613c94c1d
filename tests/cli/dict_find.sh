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
