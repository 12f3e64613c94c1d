#!/usr/bin/env bash
# rpkg merge: a translation carried to a new version of the package whose movies were reordered,
# shifted, extended and shortened; exact carries, carries marked for review, untranslated
# subtitles, old translations that found no place, and the rule for a text translated twice.
source "$(dirname "$0")/lib.bash"

# The old version: three movies and a data entry.
movie A "0:1000:Hello." "1000:1000:Yes." "2000:1000:Storm." "3000:1000:Yes."
movie B "0:2000:Goodbye." "2000:1000:Yes." "3000:500:Untouched."
movie C "500:1000:Only in old."
movie F "0:1500:One." "1500:1500:Two."
printf 'data' >data
package old.pc_rpkg patch 0xA=A 0xB=B 0xC=C 0x5=data 0xF=F
mapfile -t KA <A.keys
mapfile -t KB <B.keys
mapfile -t KC <C.keys
mapfile -t KF <F.keys
# Its dictionary: "Yes." translated three ways; "Untouched." left as it is (not a translation);
# a record whose key no subtitle forms.
dict old-edited.txt \
  "${KA[0]}" 'Ni hao' 'check the tone' "${KA[1]}" 'Shi de' '' "${KA[2]}" 'Feng bao' '' \
  "${KA[3]}" '\xb6\xd4' '' "${KB[0]}" 'Zai jian' '' "${KB[1]}" 'Hao' '' \
  "${KB[2]}" 'Untouched.' '' "${KC[0]}" 'Jiu' '' "${KF[0]}" 'Yi' '' "${KF[1]}" 'Er' '' \
  'base=stale' 'x' ''
run 0 dict sort old-edited.txt -o old.txt

# The new version: B first, its "Yes." moved to the timing of A's second "Yes."; A with a subtitle put in front,
# "Hello." half a second later, "Storm." gone and one added at the end; C gone; F shifted by a
# second; D new, with a "Yes." at a timing no old one had; E the same movie as A.
movie A2 "0:500:Intro." "500:1000:Hello." "1000:1000:Yes." "3000:1000:Yes." "4000:1000:Added."
movie B2 "0:2000:Goodbye." "3000:500:Untouched." "3000:1000:Yes."
movie D "0:1000:Yes."
movie F2 "1000:1500:One." "2500:1500:Two."
package new.pc_rpkg plain 0xB=B2 0x5=data 0xA=A2 0xD=D 0xF=F2 0xE=A2
mapfile -t KA2 <A2.keys
mapfile -t KB2 <B2.keys
mapfile -t KD <D.keys
mapfile -t KF2 <F2.keys

run 0 merge --old old.pc_rpkg --dict old.txt new.pc_rpkg -o new.txt
has "$OUT" "rpkg merge: 11 subtitle keys of 5 movies written to new.txt"
has "$OUT" "  carried exactly                3"
has "$OUT" "  carried, timing changed        5 (Remark00 begins with \"review: \")"
has "$OUT" "  untranslated                   3"
has "$OUT" "  old translations not placed    2 of 9
    entry 000000000000000Ah, language 0, start 0:00:02.000, duration 1.000 s: \"Storm.\" -> \"Feng bao\"
    entry 000000000000000Ch, language 0, start 0:00:00.500, duration 1.000 s: \"Only in old.\" -> \"Jiu\""
has "$ERR" "rpkg merge: note: old.txt: 1 of 11 records translate no subtitle of old.pc_rpkg"

# Every new key: its CHI, and how it came (the remark of a carry with another timing begins
# with "review: " and names the timing the translation was made for).
expect=(
  "${KA2[0]}|Intro.|untranslated"
  "${KA2[1]}|Ni hao|review"  # Hello. moved: A's, with the team's remark
  "${KA2[2]}|Shi de|exact"   # Yes. at A's 0:01: the one translated there
  "${KA2[3]}|对|exact"       # Yes. at A's 0:03
  "${KA2[4]}|Added.|untranslated"
  "${KB2[0]}|Zai jian|exact"
  "${KB2[1]}|Untouched.|untranslated"
  "${KB2[2]}|Hao|review"  # its own movie's before another's of the same timing
  "${KD[0]}|Shi de|review"  # no same hash or timing: nearest position, A's before B's
  "${KF2[0]}|Yi|review"
  "${KF2[1]}|Er|review"
)
for e in "${expect[@]}"; do
  IFS='|' read -r key chi how <<<"$e"
  run 0 dict find new.txt "$key"
  has "$OUT" "CHI: $chi
Remark00: " "the record of $key"
  case $how in
    review) has "$OUT" "Remark00: review: the timing changed (translated for: entry " ;;
    *) lacks "$OUT" "review:" "the record of $key" ;;
  esac
done
run 0 dict find new.txt "${KA2[1]}"
has "$OUT" "Remark00: review: the timing changed (translated for: entry 000000000000000Ah, language 0, start 0:00:00.000, duration 1.000 s); entry 000000000000000Ah, language 0, start 0:00:00.500, duration 1.000 s; earlier remark: check the tone; also entry 000000000000000Eh"

# The new dictionary is sorted and serves every subtitle of the new package, those without a
# translation with their current text (which dict check counts as untranslated); the same
# inputs give the same file.
run 0 dict check new.txt --package new.pc_rpkg
has "$OUT" "11 of 16 subtitle keys translated (68.8%)"
has "$OUT" "5 subtitles left untranslated:"
lacks "$OUT" "(no record)"
run 0 merge --old old.pc_rpkg --dict old.txt new.pc_rpkg -o again.txt
cmp -s <(tail -n +2 new.txt) <(tail -n +2 again.txt) || fail "a second merge wrote other records"

# Installed, the new package shows the carried translations.
cp new.pc_rpkg installed.pc_rpkg
run 0 patch installed.pc_rpkg --dict new.txt
run 0 extract installed.pc_rpkg 0xD -o installed
grep -aq 'Shi de' installed/000000000000000Dh || fail "D's subtitle was not translated"

# An old package that was patched already has the translations for texts: nothing is carried.
cp old.pc_rpkg patched-old.pc_rpkg
run 0 patch patched-old.pc_rpkg --dict old.txt
run 0 merge --old patched-old.pc_rpkg --dict old.txt new.pc_rpkg -o none.txt
has "$OUT" "  carried exactly                0"
has "$ERR" "old.txt translates none of the subtitles of patched-old.pc_rpkg: it must be the package the dictionary was made for, unpatched"

# The same merge as templates: a carry for review is fuzzy in PO, which dict import and patch
# --dict leave out until a reviewer clears the flag, and marked in the CSV's column review,
# which the CSV readers ignore (the row installs as it is). Untranslated subtitles have an
# empty translation.
run 0 merge --old old.pc_rpkg --dict old.txt new.pc_rpkg -o new.po
has "$OUT" "  carried, timing changed        5 (fuzzy, remark begins with \"review: \")"
command -v msgfmt >/dev/null || fail "msgfmt is missing (make test installs gettext)"
msgfmt --check --statistics -o /dev/null new.po 2>msgfmt.err || fail "msgfmt --check: $(cat msgfmt.err)"
[ "$(cat msgfmt.err)" = "3 translated messages, 5 fuzzy translations, 3 untranslated messages." ] ||
  fail "msgfmt on the merged PO: $(cat msgfmt.err)"
has "$(cat new.po)" "#. review: the timing changed (translated for: entry 000000000000000Bh, language 0, start 0:00:02.000, duration 1.000 s); entry 000000000000000Bh, language 0, start 0:00:03.000, duration 1.000 s
#, fuzzy
msgctxt \"${KB2[2]}\"
msgid \"Yes.\"
msgstr \"Hao\""
has "$(cat new.po)" "msgctxt \"${KA2[0]}\"
msgid \"Intro.\"
msgstr \"\""
run 0 dict import new.po -o from-po.txt
has "$ERR" "new.po: 3 untranslated (empty msgstr) and 5 fuzzy entries were left out"
sed '/^#, fuzzy$/d' new.po >reviewed.po
run 0 dict import reviewed.po -o reviewed.txt
has "$OUT" "rpkg dict import: 8 records of reviewed.po written to reviewed.txt, sorted"
run 0 merge --old old.pc_rpkg --dict old.txt new.pc_rpkg -o new.csv
[ "$(head -n 1 new.csv)" = $'\xef\xbb\xbfkey,source,translation,remark,review\r' ] ||
  fail "csv header: $(head -n 1 new.csv)"
has "$(cat new.csv)" "\"${KB2[2]}\",Yes.,Hao,\"review: the timing changed (translated for: entry 000000000000000Bh, language 0, start 0:00:02.000, duration 1.000 s); entry 000000000000000Bh, language 0, start 0:00:03.000, duration 1.000 s\",timing changed"$'\r'
has "$(cat new.csv)" "\"${KB2[0]}\",Goodbye.,Zai jian,\"entry 000000000000000Bh, language 0, start 0:00:00.000, duration 2.000 s\","$'\r'
has "$(cat new.csv)" "\"${KA2[0]}\",Intro.,,"
run 0 dict import new.csv -o from-csv.txt
has "$OUT" "rpkg dict import: 8 records of new.csv written to from-csv.txt, sorted"
run 0 dict diff reviewed.txt from-csv.txt --summary

# Refusals: an existing output, a package without subtitles.
run 1 merge --old old.pc_rpkg --dict old.txt new.pc_rpkg -o new.txt
has "$ERR" "new.txt: exists already; pass --force to replace it"
package nomovie.pc_rpkg plain 0x5=data
run 1 merge --old old.pc_rpkg --dict old.txt nomovie.pc_rpkg -o n.txt
has "$ERR" "nomovie.pc_rpkg: has no eligible subtitle chunks"
run 1 merge --old old.pc_rpkg --dict missing.txt new.pc_rpkg -o n.txt
has "$ERR" "missing.txt: cannot open it"
[ ! -e n.txt ] || fail "n.txt was written"
