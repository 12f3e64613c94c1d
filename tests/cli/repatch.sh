#!/usr/bin/env bash
# Patching a patched package: subtitle keys name chunk offsets that the first patch moved, so a
# corrected dictionary is installed from the original kept by --backup, giving exactly what one
# patch of the original with that dictionary gives; without an original the command refuses and
# says how to go on, and --force patches the patched package anyway.
source "$(dirname "$0")/lib.bash"
sample
cp game.pc_rpkg original
# Translations whose length differs from the English, so that the chunks after them move.
dict first.txt "${KEYS1[0]}" 'A much longer first translation than the English line was.' '' \
  "${KEYS1[1]}" 'b' '' "${KEYS1[2]}" 'c' '' "${KEYS2[0]}" 'd' '' "${KEYS2[1]}" 'e' ''
dict second.txt "${KEYS1[0]}" 'Corrected.' '' "${KEYS1[1]}" 'b2' '' "${KEYS1[2]}" 'c2' '' \
  "${KEYS2[0]}" 'd2' '' "${KEYS2[1]}" 'e2' ''
for d in first second; do
  run 0 dict sort $d.txt -o $d.sorted.txt
  mv $d.sorted.txt $d.txt
done

# What one patch of the original with the corrected dictionary gives.
cp original once.pc_rpkg
run 0 patch once.pc_rpkg --dict second.txt
has "$OUT" "5 of 5 eligible chunks translated"

run 0 patch game.pc_rpkg --dict first.txt --backup
run 0 patch game.pc_rpkg --dict second.txt
has "$OUT" "5 of 5 eligible chunks translated"
has "$OUT" "rebuilt from           game.pc_rpkg.bak"
same_file game.pc_rpkg once.pc_rpkg
same_file game.pc_rpkg.bak original
run 0 patch game.pc_rpkg --dict second.txt --dry-run
has "$OUT" "5 of 5 eligible chunks would be translated"
has "$OUT" "backup                 game.pc_rpkg.bak stays the original"

# No original at hand: refused with the way on; the package is left as it was.
cp original bare.pc_rpkg
run 0 patch bare.pc_rpkg --dict first.txt
cp bare.pc_rpkg bare.before
run 1 patch bare.pc_rpkg --dict second.txt
has "$ERR" "bare.pc_rpkg: was patched already, and no original is at hand"
has "$ERR" "pass --force to patch the patched package anyway"
same_file bare.pc_rpkg bare.before
# --force patches it as it is: most keys no longer match.
run 0 patch bare.pc_rpkg --dict second.txt --force
lacks "$OUT" "5 of 5 eligible chunks translated"
