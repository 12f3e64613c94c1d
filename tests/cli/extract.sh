#!/usr/bin/env bash
# rpkg extract: entries' data as replacement files, however the hash is typed; --movies and --all;
# refusals that leave the folder as it was; the files put back with rpkg patch --replacements.
source "$(dirname "$0")/lib.bash"
sample

# The hash as rpkg list shows it, or its digits with 0x, leading zeros or the h left out.
for typed in 00000000DEADBEEFh deadbeef 0xDEADBEEF DeadBeefh; do
  rm -rf out
  run 0 extract game.pc_rpkg "$typed" -o out
  has "$OUT" "rpkg extract: 1 entry written to out (19 bytes)"
  same_file data out/00000000DEADBEEFh
done

# Every movie: the last entry's data runs to the end of the file. The empty entry is no movie.
run 0 extract game.pc_rpkg --movies -o movies
has "$OUT" "rpkg extract: 2 entries written to movies"
same_file m1 movies/0123456789ABCDEFh
same_file m2 movies/9999AAAABBBBCCCCh
[ "$(ls movies | wc -l)" = 2 ] || fail "movies holds: $(ls movies)"

# Every entry with data, into a folder made with its parents; the empty entry is named.
run 0 extract game.pc_rpkg --all -o deep/er/all --progress always
has "$OUT" "rpkg extract: 3 entries written to deep/er/all"
has "$ERR" "3/3 entries"
has "$ERR" "rpkg extract: note: 1 entry has no data and was left out"
[ ! -e deep/er/all/1111222233334444h ] || fail "the empty entry was written"

# Refusals.
run 1 extract game.pc_rpkg DEADBEF -o x
has "$ERR" "rpkg extract: game.pc_rpkg: \"DEADBEF\" is the hash of no entry; did you mean 00000000DEADBEEFh?"
run 1 extract game.pc_rpkg texture.dds -o x
has "$ERR" "\"texture.dds\" is not a hash (16 hex digits and h)"
run 1 extract game.pc_rpkg 0x1111222233334444 -o x
has "$ERR" "no entry with data was chosen; nothing was written"
[ ! -e x ] || fail "x was made"
run 2 extract game.pc_rpkg -o x
has "$ERR" "name the entries to extract: their hashes, --movies or --all"
printf 'a file' >blocker
run 1 extract game.pc_rpkg --movies -o blocker/sub
has "$ERR" "rpkg extract: blocker/sub: cannot create the folder"
run 1 extract game.pc_rpkg --movies -o blocker
has "$ERR" "blocker: is not a folder"

# An existing file: nothing at all is written, not even the files that are new.
mkdir partly
printf 'kept' >partly/0123456789ABCDEFh
run 1 extract game.pc_rpkg --movies -o partly
has "$ERR" "partly/0123456789ABCDEFh: exists already; pass --force to replace the files"
[ "$(cat partly/0123456789ABCDEFh)" = kept ] || fail "the existing file changed"
[ ! -e partly/9999AAAABBBBCCCCh ] || fail "a file was written after the refusal"
run 0 extract game.pc_rpkg --movies -o partly --force
same_file m1 partly/0123456789ABCDEFh

# Round trip: the package's own entries as replacement files rebuild it with the same data, in
# the same places, as a patch without them; only the size words differ, where the patch call
# marks a replaced entry (bit 31).
mkdir nothing
cp game.pc_rpkg own.pc_rpkg
cp game.pc_rpkg plain.pc_rpkg
run 0 patch own.pc_rpkg --replacements deep/er/all
has "$OUT" "entries replaced       3"
run 0 patch plain.pc_rpkg --replacements nothing
run 0 extract own.pc_rpkg --all -o own
run 0 extract plain.pc_rpkg --all -o plain
diff -r deep/er/all own >/dev/null || fail "the replaced entries' data changed"
diff -r deep/er/all plain >/dev/null || fail "the copied entries' data changed"
run 0 list own.pc_rpkg
list_own=$OUT
run 0 list plain.pc_rpkg
[ "$(sed 's/0x80/0x00/' <<<"$list_own" | sed 's/own.pc_rpkg/plain.pc_rpkg/')" = "$OUT" ] ||
  fail "the rebuilt packages differ beyond the size words:
$list_own
$OUT"

# An edited file goes back in, and comes out again as edited.
printf 'edited texture' >deep/er/all/00000000DEADBEEFh
cp game.pc_rpkg edited.pc_rpkg
run 0 patch edited.pc_rpkg --replacements deep/er/all
run 0 extract edited.pc_rpkg 00000000DEADBEEFh 0x0123456789ABCDEF -o again
same_file deep/er/all/00000000DEADBEEFh again/00000000DEADBEEFh
same_file m1 again/0123456789ABCDEFh

[ -z "$(find . -name '*.rpkg-out-*')" ] || fail "temporary files left: $(find . -name '*.rpkg-out-*')"
