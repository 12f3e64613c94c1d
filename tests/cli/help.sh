#!/usr/bin/env bash
# Every command explains itself with --help; a wrong command line is a usage error (exit 2).
source "$(dirname "$0")/lib.bash"

for c in patch restore list keys host dict "dict check" "dict sort" "dict find" "dict export" \
  "dict import" "dict to-bin" "dict from-bin"; do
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
