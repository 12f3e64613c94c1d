#!/usr/bin/env bash
# Only the tool's own leftovers go: files and folders with the names of its temporary files that
# no run's lock marks (a user's, or what an older rpkg named after its process number) stay beside
# an output and a package, each named with its size, whatever the process number in them says.
source "$(dirname "$0")/lib.bash"
sample
dict tr.txt "${KEYS1[0]}" 'Translated one.' ''
cp game.pc_rpkg original
printf 'my notes\n' >notes.txt.rpkg-out-4000001-backup
printf 'mine' >notes.txt.rpkg-out-backup
mkdir .fan.zip.rpkg-pack-4000002-backup .pack.rpkg-pack-backup
printf 'twelve bytes' >.fan.zip.rpkg-pack-4000002-backup/readme.txt
printf 'seven b' >.pack.rpkg-pack-backup/readme.txt
printf 'a rebuilt package kept for me' >game.pc_rpkg.rpkg-tmp-backup
printf 'part' >game.pc_rpkg.bak.rpkg-part-Ab3dE9

run 0 dict sort tr.txt -o notes.txt
has "$ERR" "rpkg dict sort: note: left notes.txt.rpkg-out-4000001-backup (9 bytes) as it is: an older rpkg named it after its process, which tells nothing of a run elsewhere; remove it yourself once no rpkg works on notes.txt"
has "$ERR" "rpkg dict sort: note: left notes.txt.rpkg-out-backup (4 bytes) as it is: it has the name of a temporary file of rpkg, but no run's lock marks it as one; remove it yourself if you do not need it"
run 0 pack game.pc_rpkg --dict tr.txt -o fan.zip --progress never
has "$ERR" "rpkg pack: note: left .fan.zip.rpkg-pack-4000002-backup (12 bytes) as it is: an older rpkg"
run 0 pack game.pc_rpkg --dict tr.txt -o pack --progress never
has "$ERR" "rpkg pack: note: left .pack.rpkg-pack-backup (7 bytes) as it is: it has the name of a temporary file of rpkg"
run 0 patch game.pc_rpkg --dict tr.txt --progress never
has "$ERR" "rpkg patch: note: left game.pc_rpkg.rpkg-tmp-backup (29 bytes) as it is: it has the name of a temporary file of rpkg, but no run's lock marks it as one"
has "$ERR" "rpkg patch: note: left game.pc_rpkg.bak.rpkg-part-Ab3dE9 (4 bytes) as it is"
lacks "$ERR" "removed"
[ "$(cat notes.txt.rpkg-out-4000001-backup)" = 'my notes' ] &&
  [ "$(cat .fan.zip.rpkg-pack-4000002-backup/readme.txt)" = 'twelve bytes' ] &&
  [ "$(cat .pack.rpkg-pack-backup/readme.txt)" = 'seven b' ] &&
  [ "$(cat game.pc_rpkg.rpkg-tmp-backup)" = 'a rebuilt package kept for me' ] &&
  [ -e notes.txt.rpkg-out-backup ] && [ -e game.pc_rpkg.bak.rpkg-part-Ab3dE9 ] ||
  fail "a file that no run of rpkg marked was removed"
# Every run took its own lock files with it.
left=$(find . -name '*.rpkg-run')
[ -z "$left" ] || fail "lock files left: $left"
