#!/usr/bin/env bash
# Scripting: --json on patch, dict check and merge (one object on stdout, texts escaped and in
# UTF-8, numbers as numbers, the human lines gone, exit codes unchanged); the global -q and -v.
source "$(dirname "$0")/lib.bash"
sample
# A record for the first subtitle (GBK), one whose key matches nothing and holds a quote, a
# backslash and a tab.
dict d.txt "${KEYS1[0]}" '\xba\xdc\xbe\xc3' 'x' 'base=z"q\\\\w\tz' 'y' ''

# patch --json: the dry run's plan and the real run's summary, the same fields. Seconds vary.
json_of() { sed 's/"seconds":[0-9.]*/"seconds":S/' <<<"$OUT"; }
cp game.pc_rpkg p.pc_rpkg
run 0 patch p.pc_rpkg --dict d.txt --replacements files --dry-run --json
[ "$(json_of)" = '{"package":"p.pc_rpkg","dry_run":true,"variant":"patch","entries":4,"package_bytes":663,"rebuilt_bytes":649,"seconds":S,"entries_copied":0,"entries_replaced":1,"movies_rewritten":2,"entries_empty":1,"replacements":"files","files_not_used":[],"dictionary":"d.txt","subtitles_eligible":5,"subtitles_translated":1,"dictionary_keys":2,"unmatched_keys":1,"rebuilt_from":null,"backup":null}' ] ||
  fail "patch --dry-run --json: $OUT"
printf 'x' >files/deadbeef
run 0 patch p.pc_rpkg --dict d.txt --replacements files --backup --json
[ "$(json_of)" = '{"package":"p.pc_rpkg","dry_run":false,"variant":"patch","entries":4,"package_bytes":663,"rebuilt_bytes":649,"seconds":S,"entries_copied":0,"entries_replaced":1,"movies_rewritten":2,"entries_empty":1,"replacements":"files","files_not_used":[{"name":"deadbeef","reason":"names no entry of the package"}],"dictionary":"d.txt","subtitles_eligible":5,"subtitles_translated":1,"dictionary_keys":2,"unmatched_keys":1,"rebuilt_from":null,"backup":"p.pc_rpkg.bak"}' ] ||
  fail "patch --json: $OUT"
has "$ERR" "files/deadbeef is not used"  # notes stay on stderr
rm files/deadbeef
# A refusal prints no object, and keeps its exit code.
run 1 patch p.pc_rpkg --dict missing.txt --json
[ -z "$OUT" ] || fail "a refused patch printed: $OUT"
run 2 patch p.pc_rpkg --json
[ -z "$OUT" ] || fail "a usage error printed: $OUT"

# dict check --json: the texts as UTF-8, quotes, backslashes and tabs escaped; the key that
# matches nothing is a warning (exit 0), as without --json.
run 0 dict check d.txt --package game.pc_rpkg --json
expected='{"file":"d.txt","records":2,"package":{"path":"game.pc_rpkg","patched":false,"judged_against":"game.pc_rpkg","subtitle_keys":5,"translated":1,"untranslated":4,"untranslated_subtitles":['
expected+="{\"entry\":\"0123456789ABCDEFh\",\"key\":\"${KEYS1[1]}\",\"text\":\"Then the storm came.\",\"reason\":\"no record\"},"
expected+="{\"entry\":\"0123456789ABCDEFh\",\"key\":\"${KEYS1[2]}\",\"text\":\"We must go.\",\"reason\":\"no record\"},"
expected+="{\"entry\":\"9999AAAABBBBCCCCh\",\"key\":\"${KEYS2[0]}\",\"text\":\"It is over.\",\"reason\":\"no record\"},"
expected+="{\"entry\":\"9999AAAABBBBCCCCh\",\"key\":\"${KEYS2[1]}\",\"text\":\"Thank you.\",\"reason\":\"no record\"}],"
expected+='"unmatched_keys":1,"unmatched":[{"where":"d.txt record 1","key":"base=z\"q\\\\w\tz"}],"hidden_keys":0,"hidden":[],"sources_compared":0,"sources_differ":0},'
expected+='"problems":[{"kind":"keys that match no subtitle","severity":"warning","message":"d.txt record 1: its key '
expected=${expected//$'\t'/\\t}
[ "${OUT:0:${#expected}}" = "$expected" ] || fail "dict check --json:
$OUT
expected:
$expected"
has "$OUT" "is no subtitle's key in the package\"}],\"problem_count\":1,\"errors\":0,\"warnings\":1,\"ok\":true}"
dict clean.txt "${KEYS1[0]}" '\xba\xdc' ''
run 0 dict check clean.txt --json
[ "$OUT" = '{"file":"clean.txt","records":1,"package":null,"problems":[],"problem_count":0,"errors":0,"warnings":0,"ok":true}' ] ||
  fail "dict check --json without --package: $OUT"
dict unsorted.txt 'b' 'x' '' 'a' 'y' ''
run 1 dict check unsorted.txt --json
has "$OUT" '"problems":[{"kind":"records the lookups never reach","severity":"error","message":"unsorted.txt record 1 (key \"a\") is out of order'
has "$OUT" '"problem_count":1,"errors":1,"warnings":0,"ok":false}'

# merge --json: the counts, and the old translations that found no place.
movie n1 "0:2500:Long ago." "2500:1000:Then the storm came."
package new.pc_rpkg plain 0x0123456789ABCDEF=n1
dict old.txt "${KEYS1[0]}" 'Jiu' '' "${KEYS1[1]}" 'Feng' '' "${KEYS1[2]}" 'Zou' ''
run 0 merge --old game.pc_rpkg --dict old.txt new.pc_rpkg -o new.txt --json
has "$OUT" '{"output":"new.txt","format":"txt","keys":2,"movies":1,"carried_exactly":1,"carried_for_review":1,"untranslated":0,"old_translations":3,"not_placed":1,"not_placed_translations":[{"entry":"0123456789ABCDEFh","key":"'"${KEYS1[2]}"'","language":0,"time_unit":1000,"start":5500,"duration":2000,"text":"We must go.","translation":"Zou"}],"shared_keys":0,"left_out_without_text":0}'
lacks "$OUT" "carried exactly"

# -q: nothing but errors (and what a command exists to show); -v: every subtitle.
cases=(
  "0|patch q.pc_rpkg --dict d.txt -q|"
  "0|-q merge --old game.pc_rpkg --dict old.txt new.pc_rpkg -o q.txt|"
  "0|-q dict check d.txt --package game.pc_rpkg|  warning: d.txt record 1: its key \"base=z\"q\\\\w\\tz\" is no subtitle's key in the package"
  "0|-q dict check clean.txt|"
)
listed='
1 warning found; rpkg patch installs it as it is'
for c in "${cases[@]}"; do
  IFS='|' read -r code args shown <<<"$c"
  cp game.pc_rpkg q.pc_rpkg
  read -ra words <<<"$args"
  run "$code" "${words[@]}"
  [ "$OUT" = "${shown:+$shown$listed}" ] || fail "rpkg $args printed: $OUT"
  [ -z "$ERR" ] || fail "rpkg $args said on stderr: $ERR"
done
run 1 -q restore nothing.pc_rpkg
has "$ERR" "rpkg restore: nothing.pc_rpkg"  # errors still go out
cp game.pc_rpkg v.pc_rpkg
run 0 -v patch v.pc_rpkg --dict d.txt
has "$OUT" "  subtitle of entry 0123456789ABCDEFh, key ${KEYS1[0]}: record 0
  subtitle of entry 0123456789ABCDEFh, key ${KEYS1[1]}: no record, kept as it is"
run 0 merge --old game.pc_rpkg --dict old.txt new.pc_rpkg -o v.txt -v
has "$OUT" "  entry 0123456789ABCDEFh, key ${KEYS1[0]}: exact: \"Long ago.\" -> \"Jiu\""
run 2 -q -v dict check clean.txt
has "$ERR" "excludes"

# -o - writes the output to the standard output, the same bytes as to a file, with the report
# lines on the standard error; - as an input file reads the standard input.
"$RPKG" dict sort d.txt -o - >piped.txt 2>piped.err || fail "dict sort -o - failed: $(cat piped.err)"
run 0 dict sort d.txt -o sorted.txt
cmp <(tail -n +2 piped.txt) <(tail -n +2 sorted.txt) || fail "dict sort -o - wrote other bytes"
has "$(cat piped.err)" "rpkg dict sort: "
"$RPKG" keys game.pc_rpkg --format csv -o - >piped.csv 2>piped.err || fail "keys -o - failed"
run 0 keys game.pc_rpkg -o template.csv
same_file piped.csv template.csv
has "$(cat piped.err)" "rpkg keys: 5 subtitle keys"
"$RPKG" dict check - --package game.pc_rpkg --strict <sorted.txt >stdin.out 2>&1 && fail "dict check - found nothing"
run 1 dict check sorted.txt --package game.pc_rpkg --strict
[ "$(sed 's/^-:/sorted.txt:/; s/: - record/: sorted.txt record/' stdin.out)" = "$OUT" ] || fail "dict check - read something else: $(cat stdin.out)"
"$RPKG" dict import - --format csv -o imported.txt <template.csv 2>import.err && fail "an untranslated template imported"
has "$(cat import.err)" "holds no translated records"
# Outputs that are folders cannot go to the standard output.
run 1 keys game.pc_rpkg --format srt -o -
has "$ERR" "is not a folder"
run 1 extract game.pc_rpkg --all -o -
has "$ERR" "extract writes a folder of files"
run 2 merge --old game.pc_rpkg --dict d.txt game.pc_rpkg -o - --json
has "$ERR" "--json and -o - both want the standard output"
