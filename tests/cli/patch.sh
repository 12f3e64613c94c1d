#!/usr/bin/env bash
# rpkg patch: the plan of a dry run, the safe install and its summary, the same bytes as the
# library's own call, the user's files untouched, --backup and restore, the progress bar, and
# the refusals that leave the package as it was.
source "$(dirname "$0")/lib.bash"
sample
cp game.pc_rpkg original

# A translation of two lines, and one key that is in no movie.
{
  echo 'key,translation,remark'
  echo "\"${KEYS1[0]}\",很久以前。,"
  echo "\"${KEYS2[1]}\",谢谢。,"
  echo 'base=nothing,没有,'
} >tr.csv
run 0 dict import tr.csv -o tr.txt
sha256sum tr.txt files/* >user.sums

# A dry run changes nothing of the package, its mode neither: no chmod (which marks the inode's
# change time even when the mode stays), so a package on a read-only volume is no exception.
if on_posix; then changed=$(stat -c %z game.pc_rpkg); fi
run 0 patch game.pc_rpkg --dict tr.txt --replacements files --backup --dry-run
if on_posix; then
  [ "$(stat -c %z game.pc_rpkg)" = "$changed" ] || fail "the dry run changed the package's inode"
fi
has "$OUT" "rpkg patch: dry run, nothing was written"
has "$OUT" "package                game.pc_rpkg (patch variant, 4 entries, 663 bytes)"
has "$OUT" "entries to copy        0"
has "$OUT" "entries to replace     1 from files"
has "$OUT" "movies to rewrite      2"
has "$OUT" "empty entries          1"
has "$OUT" "subtitles              2 of 5 eligible chunks would be translated (40.0%)"
has "$OUT" "unmatched keys         1 of 3 dictionary keys matched no subtitle"
has "$OUT" "backup                 game.pc_rpkg.bak would keep the original"
same_file game.pc_rpkg original
[ ! -e game.pc_rpkg.bak ] || fail "the dry run made a backup"

run 0 patch game.pc_rpkg --dict tr.txt --replacements files --backup
has "$OUT" "rpkg patch: game.pc_rpkg patched (patch variant, 4 entries, "
has "$OUT" "entries copied         0"
has "$OUT" "entries replaced       1"
has "$OUT" "movies rewritten       2"
has "$OUT" "empty entries          1"
has "$OUT" "subtitles              2 of 5 eligible chunks translated (40.0%)"
has "$OUT" "unmatched keys         1 of 3 dictionary keys matched no subtitle (rpkg dict check --package lists them)"
has "$OUT" "backup                 game.pc_rpkg.bak (rpkg restore game.pc_rpkg puts it back)"
# No progress bar: stderr is not a terminal. The key that matches nothing is a warning.
[ "$ERR" = 'rpkg patch: warning: tr.txt record 2: its key "base=nothing" is no subtitle'"'"'s key in the package' ] ||
  fail "stderr is not a terminal, yet: $ERR"
sha256sum --quiet -c user.sums || fail "the dictionary or a replacement file changed"
[ -d files ] || fail "the replacement folder is gone"
same_file game.pc_rpkg.bak original
leftovers=$(find . -name '*.rpkg-*')
[ -z "$leftovers" ] || fail "temporary files left: $leftovers"

# The bytes are those of the library's own call.
cp original host.pc_rpkg
cp -r files host-files
cp tr.txt host-dict.txt
"$RPKG" host patch host.pc_rpkg host-files host.tmp host-dict.txt >/dev/null
same_file host.pc_rpkg game.pc_rpkg
# keys reads a patched package as patch rebuilds it, from its original; a copy with no original
# beside it shows the texts installed.
cp game.pc_rpkg installed.pc_rpkg
run 0 keys installed.pc_rpkg -o after.po
has "$(cat after.po)" 'msgid "很久以前。"'
has "$(cat after.po)" 'msgid "谢谢。"'
has "$(cat after.po)" 'msgid "Then the storm came."'

# Patching again rebuilds from the original kept as the backup, which stays as it is.
cp game.pc_rpkg first.pc_rpkg
run 0 patch game.pc_rpkg --dict tr.txt --replacements files --backup
has "$OUT" "rebuilt from           game.pc_rpkg.bak (the original; the package was patched already)"
same_file game.pc_rpkg first.pc_rpkg
same_file game.pc_rpkg.bak original
# A backup that is no original is never replaced: without --backup's original at hand, an
# unpatched package with a .bak beside it is refused.
cp original other.pc_rpkg
cp original other.pc_rpkg.bak
run 1 patch other.pc_rpkg --dict tr.txt --backup
has "$ERR" "rpkg patch: other.pc_rpkg.bak: exists already"
run 0 restore game.pc_rpkg
same_file game.pc_rpkg original

# The progress bar, asked for although stderr is no terminal; the permissions stay.
chmod 640 game.pc_rpkg
run 0 patch game.pc_rpkg --replacements files --progress always
has "$ERR" "] 100%  4/4 entries  499 B/499 B  ETA 0:00"
has "$OUT" "subtitles              5 eligible chunks, none translated (no --dict)"
if on_posix; then  # modes
  [ "$(stat -c %a game.pc_rpkg)" = 640 ] || fail "permissions: $(stat -c %a game.pc_rpkg)"
fi

# A link to the package: its target is patched and the link stays a link.
if on_posix; then  # symbolic links
  cp original game.pc_rpkg
  ln -s game.pc_rpkg link.pc_rpkg
  run 0 patch link.pc_rpkg --replacements files
  [ -L link.pc_rpkg ] || fail "the link was replaced"
  cmp -s game.pc_rpkg original && fail "the link's target was not patched"
fi

# Refusals: the package is left as it was and nothing is left behind.
cp original game.pc_rpkg
run 1 patch game.pc_rpkg --dict missing.txt
has "$ERR" "rpkg patch: missing.txt: cannot open it"
printf '\r\nzelkt_res_No.0\r\nzelkt_res_ENG_Start\r\nk\r\nzelkt_res_ENG_End\r\n' >broken.txt
run 1 patch game.pc_rpkg --dict broken.txt
has "$ERR" "rpkg patch: error: parse error at record 0: "
has "$ERR" "rpkg patch: broken.txt: 1 error (1 of parse errors); rpkg dict check broken.txt lists them; nothing was changed"
printf 'no markers here' >nothing.txt
run 1 patch game.pc_rpkg --dict nothing.txt
has "$ERR" "rpkg patch: error: no records: no \"zelkt_res_No.\" entry marker at the start of a line"
run 1 patch game.pc_rpkg --replacements nofolder
has "$ERR" "nofolder: no such folder"
run 1 patch missing.pc_rpkg --replacements files
has "$ERR" "missing.pc_rpkg: cannot open it"
printf 'JUNKJUNKJUNKJUNKJUNK' >junk.pc_rpkg
run 1 patch junk.pc_rpkg --replacements files
has "$ERR" 'junk.pc_rpkg: it does not begin with "GKPR"'
run 1 patch game.pc_rpkg --variant plain --replacements files
has "$ERR" "as a package of the plain variant (the patch layout fits it)"
same_file game.pc_rpkg original
leftovers=$(find . -name '*.rpkg-*')
[ -z "$leftovers" ] || fail "temporary files left: $leftovers"

# Files in the folder that replace nothing are named.
printf 'x' >files/0000000000000BADh
: >files/9999AAAABBBBCCCCh
run 0 patch game.pc_rpkg --replacements files --dry-run
has "$ERR" "files/0000000000000BADh is not used (names no entry of the package)"
has "$ERR" "files/9999AAAABBBBCCCCh is not used (empty; the entry is copied instead)"
has "$OUT" "entries to replace     1 from files"

# A dictionary whose order hides records from the lookups is refused, naming how many and the
# command that sorts it; --allow-unsorted installs it anyway.
dict unsorted.txt "${KEYS2[1]}" 'b' '' "${KEYS1[0]}" 'a' ''
run 1 patch game.pc_rpkg --dict unsorted.txt --dry-run
has "$ERR" "rpkg patch: unsorted.txt: 1 error (1 of records the lookups never reach); rpkg dict check unsorted.txt lists them; nothing was changed. Sort it with: rpkg dict sort unsorted.txt -o SORTED.txt (or pass --allow-unsorted to install it as it is)"
run 0 patch game.pc_rpkg --dict unsorted.txt --dry-run --allow-unsorted
has "$ERR" "installed anyway (--allow-unsorted)"
