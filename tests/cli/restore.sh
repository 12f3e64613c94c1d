#!/usr/bin/env bash
# rpkg restore: puts PACKAGE.bak back; refuses without a backup or with one that is not a
# complete package; recognises a backup that is the package itself; holds the package's lock;
# removes what interrupted runs left.
source "$(dirname "$0")/lib.bash"
sample
cp game.pc_rpkg original

run 1 restore game.pc_rpkg
has "$ERR" "rpkg restore: game.pc_rpkg.bak: no backup to restore (No such file or directory)"

# Backups that are not a whole package stay where they are, and so does the package.
printf 'not a package' >not-a-package
head -c 60 original >table-cut     # the entry table is cut off
head -c 200 original >data-cut     # the second entry starts beyond the end
{
  printf 'GKPR'
  le32 4
  le32 81
  tail -c +13 original
} >count-mismatch
for bad in "not-a-package:fewer than the 20-byte header" \
  "table-cut:its entry table (bytes 36 to 116) runs past the end of the file (60 bytes)" \
  "data-cut:entry 1 has offset" \
  "count-mismatch:its header gives 4 entries but an entry table of 81 bytes"; do
  cp "${bad%%:*}" game.pc_rpkg.bak
  run 1 restore game.pc_rpkg
  has "$ERR" "rpkg restore: game.pc_rpkg.bak: is not a complete package ("
  has "$ERR" "${bad#*:}"
  has "$ERR" "so it is not put back; nothing was changed"
  same_file game.pc_rpkg original
  same_file game.pc_rpkg.bak "${bad%%:*}"
done
has "$(cp data-cut game.pc_rpkg.bak && "$RPKG" restore game.pc_rpkg 2>&1)" \
  "beyond the end of the file (200 bytes)"
rm game.pc_rpkg.bak
mkdir game.pc_rpkg.bak
run 1 restore game.pc_rpkg
has "$ERR" "game.pc_rpkg.bak: is not a regular file; nothing was changed"
rmdir game.pc_rpkg.bak

run 0 patch game.pc_rpkg --replacements files --backup
cmp -s game.pc_rpkg original && fail "the package was not patched"
run 0 restore game.pc_rpkg
has "$OUT" "rpkg restore: game.pc_rpkg restored from game.pc_rpkg.bak"
same_file game.pc_rpkg original
[ ! -e game.pc_rpkg.bak ] || fail "the backup is still there"
[ ! -e game.pc_rpkg.rpkg-lock ] || fail "the lock file was left behind"

# A backup that is the package itself: a patch run stopped between linking the backup and
# replacing the package. Only the extra name goes.
ln game.pc_rpkg game.pc_rpkg.bak
run 0 restore game.pc_rpkg
has "$OUT" "game.pc_rpkg.bak was another name of game.pc_rpkg itself"
has "$OUT" "the package was never changed"
[ ! -e game.pc_rpkg.bak ] || fail "the extra name is still there"
same_file game.pc_rpkg original

# Through a link: rpkg patch patched its target and kept the backup beside that.
if on_posix; then  # symbolic links
  ln -s game.pc_rpkg link.pc_rpkg
  run 0 patch link.pc_rpkg --replacements files --backup
  [ -e game.pc_rpkg.bak ] || fail "no backup beside the link's target"
  run 0 restore link.pc_rpkg
  [ -L link.pc_rpkg ] || fail "the link was replaced"
fi
same_file game.pc_rpkg original

# Only what the lock of a run that is gone marks goes: files of the temporary names' shapes that no
# run marked (a user's, an older rpkg's) stay, said with their sizes; names of other shapes stay.
cp original game.pc_rpkg.bak
printf x >game.pc_rpkg.rpkg-tmp-Ab3dE9
printf xyz >game.pc_rpkg.bak.rpkg-part-zZ9yY8
printf x >game.pc_rpkg.rpkg-tmp-notes
printf x >other.pc_rpkg.rpkg-tmp-Ab3dE9
run 0 restore game.pc_rpkg
for kept in 'game.pc_rpkg.rpkg-tmp-Ab3dE9 (1 byte)' 'game.pc_rpkg.bak.rpkg-part-zZ9yY8 (3 bytes)'; do
  has "$ERR" "rpkg restore: note: left $kept as it is: it has the name of a temporary file of rpkg, but no run's lock marks it as one; remove it yourself if you do not need it"
done
lacks "$ERR" "removed"
[ -e game.pc_rpkg.rpkg-tmp-Ab3dE9 ] && [ -e game.pc_rpkg.bak.rpkg-part-zZ9yY8 ] &&
  [ -e game.pc_rpkg.rpkg-tmp-notes ] && [ -e other.pc_rpkg.rpkg-tmp-Ab3dE9 ] ||
  fail "a file that no run of rpkg marked was removed"
rm game.pc_rpkg.rpkg-tmp-Ab3dE9 game.pc_rpkg.bak.rpkg-part-zZ9yY8
same_file game.pc_rpkg original

# One writer per package: while another process holds the lock (flock(1) here, on the file
# rpkg locks), restore waits, then gives up.
if on_posix && command -v flock >/dev/null; then  # flock(1) is no Windows lock
  cp original game.pc_rpkg.bak
  exec 9>game.pc_rpkg.rpkg-lock
  flock -x 9
  run 1 restore game.pc_rpkg
  has "$ERR" "rpkg restore: another rpkg is working on game.pc_rpkg"
  [ -e game.pc_rpkg.bak ] || fail "restore went ahead under another run's lock"
  exec 9>&-
  # The lock file the holder left is no obstacle once it is released.
  [ -e game.pc_rpkg.rpkg-lock ] || fail "the test lost its lock file"
  run 0 restore game.pc_rpkg
  [ ! -e game.pc_rpkg.bak ] || fail "the backup is still there"
  [ ! -e game.pc_rpkg.rpkg-lock ] || fail "the lock file was left behind"
else
  echo "note [$CASE]: no flock(1) here; the lock is checked by the unit tests only" >&2
fi

# A backslash is a folder separator to the package library: such a path is refused rather than
# taken as one file here and another there.
if on_posix; then  # a backslash is a folder separator on Windows
  mkdir x
  cp original 'x\y.pc_rpkg'
  cp original 'x\y.pc_rpkg.bak'
  run 1 restore 'x\y.pc_rpkg'
  has "$ERR" 'rpkg restore: x\y.pc_rpkg: the package path holds a backslash'
  has "$ERR" "it would work on x/y.pc_rpkg instead"
  [ -e 'x\y.pc_rpkg.bak' ] || fail "the backup of a backslash path was used"
fi
