#!/usr/bin/env bash
# Every command explains itself with --help; a wrong command line is a usage error (exit 2).
source "$(dirname "$0")/lib.bash"

for c in patch restore list keys host pack install uninstall dict "dict check" "dict sort" \
  "dict find" "dict export" "dict import" "dict to-bin" "dict from-bin"; do
  # shellcheck disable=SC2086 # the dict commands are two words
  run 0 $c --help
  has "$OUT" "Usage: rpkg $c" "rpkg $c --help"
done
run 0 --help
has "$OUT" "rpkg keys game.pc_rpkg -o template.txt"
has "$OUT" "Exit codes: 0 done, 1 refused input or something found wrong, 2 usage error."
run 0 patch --help
has "$OUT" "--dry-run"
has "$OUT" "only read"

run 2
run 2 frobnicate
run 2 patch
run 2 patch game.pc_rpkg --variant other
run 2 patch game.pc_rpkg --progress sometimes
run 2 list
run 2 pack game.pc_rpkg --dict d.txt
run 2 install a b
run 2 keys game.pc_rpkg
run 2 keys game.pc_rpkg -o t.txt --format xml
run 2 dict
run 2 dict sort in.txt
run 2 dict sort in.txt -o out.txt --keep middle
run 2 dict find d.txt
run 2 dict export d.txt -o d.csv --format json
# An output whose name tells no format and no --format: usage.
printf 'x' >d.txt
run 2 dict export d.txt -o d.out
has "$ERR" "say --format csv or --format po"

# rpkg help [COMMAND...] prints what COMMAND --help prints, nested commands included.
for c in "" patch restore list keys host help dict "dict check" "dict sort" "dict find" \
  "dict export" "dict import" "dict to-bin" "dict from-bin" "dict convert"; do
  # shellcheck disable=SC2086 # the dict commands are two words
  run 0 help $c
  helped=$OUT
  # shellcheck disable=SC2086
  run 0 $c --help
  [ "$helped" = "$OUT" ] || fail "rpkg help $c differs from rpkg $c --help:
$helped"
done

# The list of commands offers help; host stays callable and documented, but out of the list.
run 0 help
has "$OUT" "  help "
lacks "$OUT" "  host "
lacks "$OUT" "host installer"

# A word that names no command is a usage error that says which word and offers the nearest
# listed command, before anything runs; a hidden command is never offered.
while IFS='|' read -r args message; do
  # shellcheck disable=SC2086 # the command words are several
  run 2 $args
  has "$ERR" "$message" "rpkg $args: stderr"
  lacks "$ERR" "A subcommand is required" "rpkg $args: stderr"
  [ -z "$OUT" ] || fail "rpkg $args printed on stdout: $OUT"
  case "$message" in
    *"did you mean"*) ;;
    *) lacks "$ERR" "did you mean" "rpkg $args: stderr" ;;
  esac
done <<'CASES'
dict chek|rpkg: unknown command "chek"; did you mean "check"?
pach|rpkg: unknown command "pach"; did you mean "patch"?
pacth|rpkg: unknown command "pacth"; did you mean "patch"?
lsit|rpkg: unknown command "lsit"; did you mean "list"?
Keys|rpkg: unknown command "Keys"; did you mean "keys"?
restre game.pc_rpkg|rpkg: unknown command "restre"; did you mean "restore"?
dict sotr in.txt -o out.txt|rpkg: unknown command "sotr"; did you mean "sort"?
dict tobin|rpkg: unknown command "tobin"; did you mean "to-bin"?
dict conv|rpkg: unknown command "conv"; did you mean "convert"?
halp|rpkg: unknown command "halp"; did you mean "help"?
help pach|rpkg: unknown command "pach"; did you mean "patch"?
help dict chek|rpkg: unknown command "chek"; did you mean "check"?
frobnicate|rpkg: unknown command "frobnicate"; "rpkg help" lists the commands
dict frobnicate|rpkg: unknown command "frobnicate"; "rpkg help dict" lists the commands
hots|rpkg: unknown command "hots"; "rpkg help" lists the commands
help patch foo|rpkg: unknown command "foo": rpkg patch has no commands
CASES

# A mistyped command runs nothing: the package it names is left alone.
sample
cp game.pc_rpkg original.pc_rpkg
run 2 pach game.pc_rpkg --dict missing.txt --backup
same_file game.pc_rpkg original.pc_rpkg
[ ! -e game.pc_rpkg.bak ] || fail "a mistyped command made a backup"
