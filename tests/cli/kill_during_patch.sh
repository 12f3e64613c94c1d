#!/usr/bin/env bash
# Random kills during rpkg patch --backup: whenever the run dies, the package is the original or
# the complete rebuild, the backup is whole (the original) or absent, and the next run cleans up
# what the killed one left and completes. Bounded to a few seconds.
source "$(dirname "$0")/lib.bash"
sample
# A data entry of a few MiB so that a run lasts long enough to be hit at different moments.
head -c $((6 << 20)) /dev/urandom >big
package game.pc_rpkg patch 0x0123456789ABCDEF=m1 0xDEADBEEF=data 0x1111222233334444= \
  0x9999AAAABBBBCCCC=m2 0x7777=big
cp game.pc_rpkg original
dict tr.txt "${KEYS1[0]}" 'a' '' "${KEYS2[1]}" 'b' ''

cp original expected.pc_rpkg
run 0 patch expected.pc_rpkg --dict tr.txt --replacements files
cmp -s expected.pc_rpkg original && fail "the rebuild changed nothing"

deadline=$((SECONDS + 6))
kills=0
while [ $SECONDS -lt $deadline ] && [ $kills -lt 40 ]; do
  cp original game.pc_rpkg
  rm -f game.pc_rpkg.bak
  "$RPKG" patch game.pc_rpkg --dict tr.txt --replacements files --backup --progress never \
    >/dev/null 2>&1 &
  pid=$!
  sleep "0.0$((RANDOM % 60))"
  kill -9 "$pid" 2>/dev/null && kills=$((kills + 1))
  wait "$pid" 2>/dev/null || true

  if ! cmp -s game.pc_rpkg original && ! cmp -s game.pc_rpkg expected.pc_rpkg; then
    fail "after a kill the package is neither the original nor the rebuild"
  fi
  if [ -e game.pc_rpkg.bak ]; then
    cmp -s game.pc_rpkg.bak original || fail "after a kill the backup is not the whole original"
  fi

  # The next run on the package: restore what is to be restored, then patch again.
  if [ -e game.pc_rpkg.bak ]; then
    run 0 restore game.pc_rpkg
    same_file game.pc_rpkg original
  fi
  cp original game.pc_rpkg
  run 0 patch game.pc_rpkg --dict tr.txt --replacements files --backup --progress never
  same_file game.pc_rpkg expected.pc_rpkg
  same_file game.pc_rpkg.bak original
  left=$(find . -name 'game.pc_rpkg.*' ! -name 'game.pc_rpkg.bak')
  [ -z "$left" ] || fail "the next run left behind: $left"
done
echo "kill_during_patch: $kills runs killed"
