#!/usr/bin/env bash
# A package patched already is read by dict check --package, keys and merge as rpkg patch
# rebuilds it: from its original PACKAGE.bak, with a note. What check says of a translation is
# then what patch does with it; a template is the original's. Without an original they say the
# package is patched and what that means for its texts; a .bak that is another package's is no
# original, for patch too.
source "$(dirname "$0")/lib.bash"
movie m1 "0:2500:Long ago." "2500:3000:Then the storm came." "5500:2000:We must go."
movie m2 "0:4000:It is over." "4000:1500:Thank you." "5500:1500:Farewell."
printf 'data entry' >data
package game.pc_rpkg plain 0x0123456789ABCDEF=m1 0xDEADBEEF=data 0x9999AAAABBBBCCCC=m2
cp game.pc_rpkg original
mapfile -t K1 <m1.keys
mapfile -t K2 <m2.keys

# The first translation: its first line is longer than the English, so the two subtitles after
# it in movie 1 move, and their keys with them; movie 2's translations are as long as its
# English lines, so nothing of it moves.
dict first-unsorted.txt "${K1[0]}" 'A much longer first translation than the English line was.' '' \
  "${K1[1]}" 'b' '' "${K1[2]}" 'c' '' "${K2[0]}" 'Ni shuo dui' '' "${K2[1]}" 'Xie xie ni' '' \
  "${K2[2]}" 'Zai jian!' ''
run 0 dict sort first-unsorted.txt -o first.txt
run 0 patch game.pc_rpkg --dict first.txt --backup
has "$OUT" "6 of 6 eligible chunks translated"

# A correction made from a template of the patched package itself (a copy with no original
# beside it): its keys are the patched package's. keys says what such a template is.
cp game.pc_rpkg copy.pc_rpkg
run 0 keys copy.pc_rpkg -o patched-keys.txt
has "$ERR" "rpkg keys: warning: copy.pc_rpkg is patched (its metadata says so), and no original is at hand (copy.pc_rpkg.bak is not there): the template's sources are its texts as they are"
mapfile -t PK < <(grep -a -A1 '^zelkt_res_ENG_Start' patched-keys.txt | grep -a '^base=' | tr -d '\r')
[ "${#PK[@]}" = 6 ] || fail "patched template keys: ${PK[*]}"
args=()
for k in "${PK[@]}"; do args+=("$k" "fixed ${k:5:9}" ''); done
dict second.txt "${args[@]}"

# check judges it against what patch rebuilds: the 2 moved keys miss, as they do in the patch.
run 0 dict check second.txt --package game.pc_rpkg
has "$ERR" "rpkg dict check: note: game.pc_rpkg is patched; judged against its original game.pc_rpkg.bak, which rpkg patch rebuilds from"
has "$OUT" "game.pc_rpkg: 4 of 6 subtitle keys translated (66.7%)"
has "$OUT" "2 subtitles left untranslated:"
has "$OUT" "  entry 0123456789ABCDEFh, key \"${K1[1]}\": \"Then the storm came.\" (no record)"
has "$OUT" "2 warnings found; rpkg patch installs it as it is"
run 0 dict check second.txt --package game.pc_rpkg --json
has "$OUT" '"path":"game.pc_rpkg","patched":true,"judged_against":"game.pc_rpkg.bak","subtitle_keys":6,"translated":4'
run 0 patch game.pc_rpkg --dict second.txt
has "$OUT" "4 of 6 eligible chunks translated"
has "$OUT" "rebuilt from           game.pc_rpkg.bak"
same_file game.pc_rpkg.bak original

# The other way round: a translation made for the original, with its sources, is what patch
# installs; judged against the patched texts it would have been refused.
run 0 keys game.pc_rpkg -o t.csv
has "$ERR" "rpkg keys: note: game.pc_rpkg is patched; its subtitles are read from its original game.pc_rpkg.bak, which rpkg patch rebuilds from"
run 0 keys original -o from-original.csv
cmp -s <(tail -n +2 t.csv) <(tail -n +2 from-original.csv) || fail "the template differs from the original's"
sed -E '2,$ s/^("[^"]*",[^,]*),,/\1,Yi,/' t.csv >translated.csv
run 0 dict check translated.csv --package game.pc_rpkg
has "$OUT" "game.pc_rpkg: 6 of 6 subtitle keys translated (100.0%)"
has "$OUT" "6 of 6 sources are the package's texts for their keys"
has "$OUT" "no problems found"
run 0 patch game.pc_rpkg --dict translated.csv
has "$OUT" "6 of 6 eligible chunks translated"

# merge reads both packages from their originals: the carry from the patched package to itself
# is the carry from the original to the original.
run 0 merge --old game.pc_rpkg --dict first.txt game.pc_rpkg -o carried.txt
has "$ERR" "rpkg merge: note: game.pc_rpkg is patched; its subtitles are read from its original game.pc_rpkg.bak"
has "$OUT" "  carried exactly                6"
run 0 merge --old original --dict first.txt original -o carried-from-original.txt
same_file carried.txt carried-from-original.txt

# No original at hand: each says the package is patched, and what that means for its texts.
run 0 dict check second.txt --package copy.pc_rpkg
has "$ERR" "rpkg dict check: warning: copy.pc_rpkg is patched (its metadata says so), and no original is at hand (copy.pc_rpkg.bak is not there): its subtitles are translated already, so sources made for the original do not match them"
run 0 dict check second.txt --package copy.pc_rpkg --json
has "$OUT" '"path":"copy.pc_rpkg","patched":true,"judged_against":"copy.pc_rpkg"'
run 0 merge --old copy.pc_rpkg --dict first.txt original -o m.txt
has "$ERR" "rpkg merge: warning: copy.pc_rpkg is patched (its metadata says so), and no original is at hand (copy.pc_rpkg.bak is not there): its subtitles are translated already, so their texts are the translations of first.txt and none of them counts as translated"
run 0 merge --old original --dict first.txt copy.pc_rpkg -o m.txt --force
has "$ERR" "rpkg merge: warning: copy.pc_rpkg is patched (its metadata says so), and no original is at hand (copy.pc_rpkg.bak is not there): its subtitles are translated already, so the new dictionary's sources are those translations"

# A .bak that is another package's original is none: patch refuses, and check says why.
package other.pc_rpkg plain 0x0123456789ABCDEF=m1 0x5555=data 0x9999AAAABBBBCCCC=m2
mv other.pc_rpkg copy.pc_rpkg.bak
cp copy.pc_rpkg copy.before
run 1 patch copy.pc_rpkg --dict first.txt
has "$ERR" "copy.pc_rpkg: was patched already, and no original is at hand (copy.pc_rpkg.bak holds other entries than the package: it is the original of another package, or of another version of it)"
same_file copy.pc_rpkg copy.before
run 0 dict check first.txt --package copy.pc_rpkg
has "$ERR" "no original is at hand (copy.pc_rpkg.bak holds other entries than the package"
# An unpatched package is read as it is, whatever lies beside it.
run 0 dict check first.txt --package original
lacks "$ERR" "patched"
