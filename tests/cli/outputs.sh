#!/usr/bin/env bash
# Outputs that never hit inputs, and output failures that say so: every command that takes -o
# refuses an output that is one of its inputs, the package's backup or its lock, whatever --force
# says, and leaves every input as it was; a command whose standard output cannot be written exits
# 1 with the system's reason.
source "$(dirname "$0")/lib.bash"
sample
dict tr.txt "${KEYS1[0]}" 'Translated one.' ''
cp tr.txt tr.orig
run 0 keys game.pc_rpkg -o old.txt
run 0 dict export tr.txt -o tr.po
run 0 dict export tr.txt -o tr.csv
run 0 dict to-bin tr.txt -o tr.bin
cp game.pc_rpkg old.pc_rpkg
# The backup and lock names of a package, present as files (a run of patch --backup left them).
cp game.pc_rpkg game.pc_rpkg.bak
: >game.pc_rpkg.rpkg-lock
for f in game.pc_rpkg old.pc_rpkg old.txt tr.txt tr.po tr.csv tr.bin game.pc_rpkg.bak \
  game.pc_rpkg.rpkg-lock; do
  cp "$f" "$f.before"
done
inputs_unchanged() {
  for f in game.pc_rpkg old.pc_rpkg old.txt tr.txt tr.po tr.csv tr.bin game.pc_rpkg.bak \
    game.pc_rpkg.rpkg-lock; do
    cmp -s "$f" "$f.before" || fail "$1: $f changed"
  done
}

# ---- -o is never an input, the package's backup or its lock ----
# Each line: the command with OUT where -o goes; then the outputs it must refuse.
cases=(
  "keys game.pc_rpkg -o OUT|game.pc_rpkg game.pc_rpkg.bak game.pc_rpkg.rpkg-lock"
  "keys game.pc_rpkg --format po -o OUT|game.pc_rpkg game.pc_rpkg.bak"
  "merge --old old.pc_rpkg --dict old.txt game.pc_rpkg -o OUT|old.pc_rpkg old.txt game.pc_rpkg game.pc_rpkg.bak game.pc_rpkg.rpkg-lock old.pc_rpkg.bak"
  "dict sort tr.txt -o OUT|tr.txt"
  "dict export tr.txt -o OUT|tr.txt"
  "dict import tr.po -o OUT|tr.po"
  "dict import tr.csv -o OUT|tr.csv"
  "dict convert tr.txt -o OUT|tr.txt"
  "dict to-bin tr.txt -o OUT|tr.txt"
  "dict from-bin tr.bin -o OUT|tr.bin"
  "pack game.pc_rpkg --dict tr.txt -o OUT|game.pc_rpkg tr.txt game.pc_rpkg.bak game.pc_rpkg.rpkg-lock"
)
for c in "${cases[@]}"; do
  command=${c%%|*}
  for out in ${c#*|}; do
    for force in "" --force; do
      # shellcheck disable=SC2086
      run 1 ${command/OUT/$out} $force
      has "$ERR" "$out: is an input of this command" "rpkg ${command/OUT/$out} $force"
      inputs_unchanged "rpkg ${command/OUT/$out} $force"
    done
  done
done
# The same file under another name (a link) is the same input.
if on_posix; then
  ln -s tr.txt link.txt
  run 1 dict sort tr.txt -o link.txt --force
  has "$ERR" "link.txt: is an input of this command"
  inputs_unchanged "dict sort onto a link to its input"
  ln game.pc_rpkg hard.pc_rpkg
  run 1 keys game.pc_rpkg -o hard.pc_rpkg --force
  inputs_unchanged "keys onto a hard link of the package"
  rm hard.pc_rpkg link.txt
fi
# A folder output: extract refuses the package's own name.
run 1 extract game.pc_rpkg --all -o game.pc_rpkg --force
inputs_unchanged "extract -o PACKAGE"

# ---- the standard output ----
if on_posix && [ -w /dev/full ]; then
  for c in "list game.pc_rpkg" "list game.pc_rpkg --json" "dict diff tr.txt old.txt" \
    "dict find tr.txt --text Translated" "merge --old old.pc_rpkg --dict old.txt game.pc_rpkg -o new.txt --json --force" \
    "patch game.pc_rpkg --dict tr.txt --dry-run --json" "keys game.pc_rpkg -o -" "--help"; do
    code=0
    # shellcheck disable=SC2086
    "$RPKG" $c >/dev/full 2>"$WORK/.err" || code=$?
    [ "$code" = 1 ] || fail "rpkg $c >/dev/full exited $code, expected 1"
    has "$(cat "$WORK/.err")" "cannot write to the standard output: No space left on device" "rpkg $c"
  done
  inputs_unchanged "writing into /dev/full"
fi
