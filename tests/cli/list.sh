#!/usr/bin/env bash
# rpkg list: the entry table of either variant, as a table and as JSON; variant detection and
# its refusals.
source "$(dirname "$0")/lib.bash"
sample

run 0 list game.pc_rpkg
has "$OUT" "game.pc_rpkg: patch variant, 4 entries, 663 bytes"
has "$OUT" " index  hash                     offset        length  size        kind   subtitles"
has "$OUT" "     0  0123456789ABCDEFh           164           288  0x00000120  movie  3"
has "$OUT" "     1  00000000DEADBEEFh           452            19  0x00000013  data"
has "$OUT" "     2  1111222233334444h           471             0  0x00000000  empty"
has "$OUT" "     3  9999AAAABBBBCCCCh           471           192  0x000000C0  movie  2"

run 0 list game.pc_rpkg --json
has "$OUT" '{"package": "game.pc_rpkg", "variant": "patch", "size": 663, "entries": ['
has "$OUT" '{"index": 0, "hash": "0123456789ABCDEFh", "offset": 164, "length": 288, "size": 288, "kind": "movie", "subtitles": 3},'
has "$OUT" '{"index": 2, "hash": "1111222233334444h", "offset": 471, "length": 0, "size": 0, "kind": "empty"},'
has "$OUT" ']}'

# A name is data: one that is not UTF-8 (and holds a quote) still makes valid JSON in UTF-8,
# the stray byte as the text \xNN, as patch --json shows it. Windows names are UTF-16, so no
# such name reaches rpkg.exe.
if on_posix; then
  odd=$'odd\xff"name.pc_rpkg'
  cp game.pc_rpkg "$odd"
  run 0 list "$odd" --json
  has "$OUT" '{"package": "odd\\xFF\"name.pc_rpkg", "variant": "patch", "size": 663, "entries": ['
  iconv -f UTF-8 -t UTF-8 <<<"$OUT" >/dev/null || fail "list --json wrote bytes that are not UTF-8"
fi

# The plain variant; the last entry runs to the end of the file whatever its size word says.
package plain.pc_rpkg plain 0x1F=data 0x20=m2
printf 'tail' >>plain.pc_rpkg
run 0 list plain.pc_rpkg
has "$OUT" "plain.pc_rpkg: plain variant, 2 entries"
has "$OUT" "     1  0000000000000020h           123           196  0x000000C0  movie  2"
run 1 list plain.pc_rpkg --variant patch
has "$ERR" "plain.pc_rpkg: "
has "$ERR" "as a package of the patch variant (the plain layout fits it)"

# No entries, no metadata, no patch items: both layouts fit, and only --variant decides.
{ printf 'GKPR'; zeros 16; } >empty.pc_rpkg
run 1 list empty.pc_rpkg
has "$ERR" "both the plain and the patch layout fit this file"
has "$ERR" "--variant plain or --variant patch"
run 0 list empty.pc_rpkg --variant plain
has "$OUT" "plain variant, 0 entries, 20 bytes"
run 0 list empty.pc_rpkg --variant patch --json
has "$OUT" '"variant": "patch", "size": 20, "entries": []}'

# Refusals name the path and what is wrong.
run 1 list missing.pc_rpkg
has "$ERR" "rpkg list: missing.pc_rpkg: cannot open it"
printf 'JUNKJUNKJUNKJUNKJUNK' >junk.pc_rpkg
run 1 list junk.pc_rpkg
has "$ERR" 'junk.pc_rpkg: it does not begin with "GKPR"'
cp plain.pc_rpkg decreasing.pc_rpkg
le64 5 | dd of=decreasing.pc_rpkg bs=1 seek=44 conv=notrunc status=none
run 1 list decreasing.pc_rpkg
has "$ERR" "neither package layout fits this file (as plain: entry 1 has offset 5, below the offset of entry 0 (104)"
