#!/usr/bin/env bash
# rpkg restore: puts PACKAGE.bak back; refuses without a backup or with one that is no package.
source "$(dirname "$0")/lib.bash"
sample
cp game.pc_rpkg original

run 1 restore game.pc_rpkg
has "$ERR" "rpkg restore: game.pc_rpkg.bak: no backup to restore"
printf 'not a package' >game.pc_rpkg.bak
run 1 restore game.pc_rpkg
has "$ERR" "game.pc_rpkg.bak: does not begin with \"GKPR\", so it is no package backup; nothing was changed"
same_file game.pc_rpkg original

rm game.pc_rpkg.bak
run 0 patch game.pc_rpkg --replacements files --backup
cmp -s game.pc_rpkg original && fail "the package was not patched"
run 0 restore game.pc_rpkg
has "$OUT" "rpkg restore: game.pc_rpkg restored from game.pc_rpkg.bak"
same_file game.pc_rpkg original
[ ! -e game.pc_rpkg.bak ] || fail "the backup is still there"

# Through a link: rpkg patch patched its target and kept the backup beside that.
ln -s game.pc_rpkg link.pc_rpkg
run 0 patch link.pc_rpkg --replacements files --backup
[ -e game.pc_rpkg.bak ] || fail "no backup beside the link's target"
run 0 restore link.pc_rpkg
[ -L link.pc_rpkg ] || fail "the link was replaced"
same_file game.pc_rpkg original
