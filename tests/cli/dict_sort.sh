#!/usr/bin/env bash
# rpkg dict sort: search order, texts kept byte for byte, duplicates named or resolved by --keep.
source "$(dirname "$0")/lib.bash"

dict in.txt b B rb a A1 ra1 'c ' 'line1\r\nline2' '' a A2 ra2
run 1 dict sort in.txt -o out.txt
has "$ERR" "rpkg dict sort: record 1 and record 3 have the same key \"a\""
has "$ERR" "pass --keep first or --keep last to say which one stays"
[ ! -e out.txt ] || fail "out.txt was written"

run 0 dict sort in.txt -o out.txt --keep first
has "$OUT" "rpkg dict sort: 3 records written to out.txt (1 with a duplicate key left out, keeping the first)"
# In order now; only the key with a blank remains, a warning.
run 0 dict check out.txt
has "$OUT" "warning: out.txt record 2: its key \"c \" has blanks at its end"
has "$OUT" "1 warning found"
run 0 dict find out.txt a
has "$OUT" "record 0
ENG: a
CHI: A1
Remark00: ra1"
# Blanks and line breaks inside texts are kept as they are.
grep -aq $'^c \r$' out.txt || fail "the key \"c \" lost its blank"
grep -aq $'^line1\r$' out.txt || fail "the two-line text changed"

run 0 dict sort in.txt -o last.txt --keep last
run 0 dict find last.txt a
has "$OUT" "CHI: A2"

run 1 dict sort in.txt -o out.txt --keep first
has "$ERR" "out.txt: exists already; pass --force to replace it"
run 0 dict sort last.txt -o out.txt --force
[ "$(grep -ac 'zelkt_res_All_End' out.txt)" = 1 ] || fail "out.txt holds more than one dictionary"

printf '\r\nzelkt_res_No.0\r\nzelkt_res_ENG_Start\r\nk\r\n' >broken.txt
run 1 dict sort broken.txt -o fixed.txt
has "$ERR" "broken.txt: cannot be parsed: "
[ ! -e fixed.txt ] || fail "fixed.txt was written"

# Outputs are regular files: never a pipe or a folder, whatever --force says; a link's target
# is written and the link stays.
if on_posix; then  # FIFOs
  mkfifo pipe
  run 1 dict sort last.txt -o pipe --force
  has "$ERR" "pipe: is not a regular file; the output must be one"
fi
mkdir folder
run 1 dict sort last.txt -o folder --force
has "$ERR" "folder: is not a regular file"
if on_posix; then  # symbolic links
  cp out.txt target.txt
  ln -s target.txt link.txt
  run 0 dict sort in.txt -o link.txt --force --keep first
  [ -L link.txt ] || fail "the link was replaced"
  run 0 dict find target.txt a
  has "$OUT" "CHI: A1"
fi

# An output path with a backslash would be checked as one file and written as another (the
# file layer takes '\' for a folder separator): refused, and nothing is written on either name.
if on_posix; then  # a backslash is a folder separator on Windows
  mkdir sub
  cp out.txt sub/kept.txt
  run 1 dict sort in.txt -o 'sub\kept.txt' --keep first
  has "$ERR" "the output file path holds a backslash"
  same_file sub/kept.txt out.txt
  [ ! -e 'sub\kept.txt' ] || fail "a file with a backslash in its name was written"
fi
