#!/usr/bin/env bash
# The CSV round through a real spreadsheet (LibreOffice, headless), where one is installed: opened
# as a double-click opens it, a cell that begins with "=" comes back as the formula's result,
# which dict check and patch name against the package's text; opened as the README says (quoted
# fields as text, no formula evaluation), every text comes back as it was.
source "$(dirname "$0")/lib.bash"
command -v soffice >/dev/null || { echo "SKIP: no LibreOffice (soffice)"; exit 0; }
command -v python3 >/dev/null || { echo "SKIP: no python3"; exit 0; }
export HOME=$WORK  # LibreOffice's profile

movie m1 "0:2500:= The end =" "2500:1000:Thank you."
package game.pc_rpkg plain 0x1=m1
cp game.pc_rpkg original
run 0 keys game.pc_rpkg -o round.csv
# The translator's part: the translations filled in.
python3 - <<'PY'
import csv
rows = list(csv.reader(open('round.csv', encoding='utf-8-sig', newline='')))
rows[1][2] = '= 完 ='
rows[2][2] = '谢谢。'
csv.writer(open('edited.csv', 'w', encoding='utf-8-sig', newline=''), lineterminator='\r\n').writerows(rows)
PY
through_calc() {  # INFILTER OUTDIR: edited.csv opened and saved again as CSV (UTF-8)
  soffice --headless --infilter="CSV:$1" --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1' \
    --outdir "$2" edited.csv >/dev/null 2>&1 || fail "LibreOffice could not convert the CSV"
}

through_calc '44,34,76,1' plain
has "$(cat plain/edited.csv)" '"Err:509","Err:520"'
run 0 dict check plain/edited.csv --package game.pc_rpkg
has "$OUT" "its source \"Err:509\" is not the subtitle's text \"= The end =\""
run 0 patch game.pc_rpkg --dict plain/edited.csv --dry-run
has "$ERR" "rpkg patch: warning: plain/edited.csv line 2"

through_calc '44,34,76,1,,0,true,false,true,false,false,0,false' astext
run 0 dict check astext/edited.csv --package game.pc_rpkg
has "$OUT" "2 of 2 sources are the package's texts for their keys"
has "$OUT" "no problems found"
