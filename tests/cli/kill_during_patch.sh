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

# Ctrl-C (SIGINT) during a run: the progress line is ended, a message says what was left as it
# was, and no temporary file stays. The run may finish first; a few tries catch it working.
truncate -s 128M huge
package slow.pc_rpkg patch 0x0123456789ABCDEF=m1 0xDEADBEEF=data 0x7777=huge
cp slow.pc_rpkg original
caught=0
for try in 1 2 3 4 5 6 7 8; do
  cp original game.pc_rpkg
  rm -f game.pc_rpkg.bak
  # A background job of a script starts with SIGINT ignored; perl gives it back its default,
  # as a terminal's foreground job has it.
  perl -e '$SIG{INT} = "DEFAULT"; exec @ARGV' "$RPKG" patch game.pc_rpkg --dict tr.txt \
    --replacements files --progress always >/dev/null 2>int.err &
  pid=$!
  sleep "$(awk -v t="$try" 'BEGIN { printf "%.3f", t * 0.01 }')"
  kill -INT "$pid" 2>/dev/null || true
  code=0
  wait "$pid" || code=$?
  left=$(find . -name 'game.pc_rpkg.rpkg-tmp-*')
  [ -z "$left" ] || fail "SIGINT left behind: $left"
  if [ "$code" = 130 ] && grep -q 'is as it was' int.err; then
    has "$(cat int.err)" $'\nrpkg patch: interrupted; '
    same_file game.pc_rpkg original
    caught=1
    break
  fi
done
[ "$caught" = 1 ] || echo "kill_during_patch: every SIGINT came after the run had finished"
