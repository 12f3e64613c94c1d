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

# The process a signal is for: rpkg itself, or on Windows the Wine process that the wrapper
# started for rpkg.exe (Wine turns SIGINT into the console's Ctrl-C event).
target_of() {
  if on_posix; then
    echo "$1"
    return
  fi
  local child="" i
  for i in $(seq 50); do
    child=$(pgrep -P "$1" | head -1) && [ -n "$child" ] && break
    sleep 0.02
  done
  echo "${child:-$1}"
}
# How a run stopped by Ctrl-C ends: killed by SIGINT (128 + 2 in the shell), or on Windows
# with STATUS_CONTROL_C_EXIT, of which Wine hands on the low byte.
interrupted=130
on_posix || interrupted=58

deadline=$((SECONDS + 6))
kills=0
while [ $SECONDS -lt $deadline ] && [ $kills -lt 40 ]; do
  cp original game.pc_rpkg
  rm -f game.pc_rpkg.bak
  "$RPKG" patch game.pc_rpkg --dict tr.txt --replacements files --backup --progress never \
    >/dev/null 2>&1 &
  pid=$!
  sleep "0.0$((RANDOM % 60))"
  kill -9 "$(target_of "$pid")" 2>/dev/null && kills=$((kills + 1))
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
if on_posix; then
  package slow.pc_rpkg patch 0x0123456789ABCDEF=m1 0xDEADBEEF=data 0x7777=huge
else
  # Windows stops the call between entries (the console event's handler runs beside the
  # program), so the data comes in several entries.
  truncate -s 32M part
  package slow.pc_rpkg patch 0x0123456789ABCDEF=m1 0xDEADBEEF=data 0x7771=part 0x7772=part \
    0x7773=part 0x7774=part 0x7775=part 0x7776=part 0x7777=part 0x7778=part
fi
cp slow.pc_rpkg original
cp slow.pc_rpkg expected-slow.pc_rpkg
run 0 patch expected-slow.pc_rpkg --dict tr.txt --replacements files
caught=0
for try in 1 2 3 4 5 6 7 8; do
  cp original game.pc_rpkg
  rm -f game.pc_rpkg.bak
  # A background job of a script starts with SIGINT ignored; perl gives it back its default,
  # as a terminal's foreground job has it.
  perl -e '$SIG{INT} = "DEFAULT"; exec @ARGV' "$RPKG" patch game.pc_rpkg --dict tr.txt \
    --replacements files --progress always >/dev/null 2>int.err &
  pid=$!
  # Under Wine the program starts some tenths of a second after its wrapper.
  if on_posix; then
    sleep "$(awk -v t="$try" 'BEGIN { printf "%.3f", t * 0.01 }')"
  else
    sleep "$(awk -v t="$try" 'BEGIN { printf "%.3f", 0.4 + t * 0.1 }')"
  fi
  kill -INT "$(target_of "$pid")" 2>/dev/null || true
  code=0
  wait "$pid" || code=$?
  left=$(find . -name 'game.pc_rpkg.rpkg-tmp-*')
  [ -z "$left" ] || fail "SIGINT left behind: $left"
  if [ "$code" = "$interrupted" ] && grep -q 'is as it was' int.err; then
    has "$(cat int.err)" $'\nrpkg patch: interrupted; '
    same_file game.pc_rpkg original
    caught=1
    break
  fi
  # Wine hands the Ctrl-C event to the program only at its next call into the system, which
  # may be the last one: the run then ends as interrupted with the package rebuilt.
  if ! on_posix && [ "$code" = "$interrupted" ]; then
    has "$(cat int.err)" $'\nrpkg patch: interrupted'
    cmp -s game.pc_rpkg original || cmp -s game.pc_rpkg expected-slow.pc_rpkg ||
      fail "after Ctrl-C the package is neither the original nor the rebuild"
    caught=1
    break
  fi
done
[ "$caught" = 1 ] || echo "kill_during_patch: every SIGINT came after the run had finished"
