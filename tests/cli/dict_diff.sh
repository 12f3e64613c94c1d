#!/usr/bin/env bash
# rpkg dict diff: records added, removed and changed by key, in the keys' order, with the texts in
# the terminal's encoding; exit codes as diff's (0 same, 1 different, 2 trouble).
source "$(dirname "$0")/lib.bash"

dict before.txt a 'A' 'ra' b '\xc4\xe3\xba\xc3' '' c 'C' 'rc' e 'E' ''
dict after.txt a 'A' 'ra, checked' b '\xc4\xe3' '' d 'D' 'rd' e 'E' ''
run 1 dict diff before.txt after.txt
[ "$OUT" = 'changed a
  - Remark00: ra
  + Remark00: ra, checked
changed b
  - CHI: 你好
  + CHI: 你
removed c
  - CHI: C
  - Remark00: rc
added d
  + CHI: D
  + Remark00: rd
before.txt -> after.txt: 1 added, 1 removed, 2 changed, 1 the same' ] || fail "diff: $OUT"
run 1 dict diff before.txt after.txt --summary
[ "$OUT" = 'before.txt -> after.txt: 1 added, 1 removed, 2 changed, 1 the same' ] ||
  fail "summary: $OUT"

# The same records, whatever order the files keep them in.
dict shuffled.txt e 'E' '' c 'C' 'rc' a 'A' 'ra' b '\xc4\xe3\xba\xc3' ''
run 0 dict diff before.txt shuffled.txt
[ "$OUT" = 'before.txt -> shuffled.txt: 0 added, 0 removed, 0 changed, 4 the same' ] ||
  fail "same: $OUT"

# A key held twice is compared as a whole, and named.
dict twice.txt a 'A' 'ra' a 'A2' '' b '\xc4\xe3\xba\xc3' '' c 'C' 'rc' e 'E' ''
run 1 dict diff before.txt twice.txt
has "$OUT" 'changed a
  - CHI: A
  - Remark00: ra
  + CHI: A
  + Remark00: ra
  + CHI: A2
  + Remark00: '
has "$ERR" "rpkg dict diff: note: twice.txt: 1 key has more than one record"

# Trouble is 2, never taken for a difference.
run 2 dict diff before.txt missing.txt
has "$ERR" "rpkg dict diff: missing.txt: cannot open it"
printf 'not a dictionary\r\n' >bad.txt
run 2 dict diff bad.txt before.txt
has "$ERR" "rpkg dict diff: bad.txt:"
