#!/usr/bin/env bash
# rpkg keys --format srt: a SubRip file per movie with each subtitle's start and end, texts in
# UTF-8, CR LF line ends; refusals of existing files.
source "$(dirname "$0")/lib.bash"
sample
# A third movie out of time order, with a GBK text of two lines, a text that is only blanks, a
# time past the hour, and a chunk of another language, which the patch never translates.
LC_ALL=C movie m3 "3723004:1500:Later." "1000:2000:$(printf '\xba\xdc\xbe\xc3\n\xd2\xd4\xc7\xb0')" "0:500:  "
SUB_LANG=2 subtitle 1000 2000 "Il y a longtemps." >>m3
package three.pc_rpkg plain 0x0123456789ABCDEF=m1 0x77=m3 0xDEADBEEF=data

run 0 keys three.pc_rpkg --format srt -o subs
has "$OUT" "rpkg keys: 5 subtitles of 2 movies written to subs as 2 SubRip files"
has "$ERR" "rpkg keys: note: 1 subtitles without text are left out"
[ "$(ls subs | tr '\n' ' ')" = "0000000000000077h.srt 0123456789ABCDEFh.srt " ] ||
  fail "files: $(ls subs)"
# Byte for byte: the mark, numbered cues by start time, H:MM:SS,mmm --> end, CR LF throughout.
expect() {
  printf '\xef\xbb\xbf'
  local cue
  for cue in "$@"; do printf '%s\r\n\r\n' "$cue"; done
}
check() {
  local file=$1
  shift
  expect "$@" | sed 's/|/\r\n/g' >expected.srt
  cmp -s expected.srt "subs/$file" || fail "subs/$file is:
$(cat -A "subs/$file")"
}
check 0123456789ABCDEFh.srt \
  "1|00:00:00,000 --> 00:00:02,500|Long ago." \
  "2|00:00:02,500 --> 00:00:05,500|Then the storm came." \
  "3|00:00:05,500 --> 00:00:07,500|We must go."
check 0000000000000077h.srt \
  "1|00:00:01,000 --> 00:00:03,000|很久|以前" \
  "2|01:02:03,004 --> 01:02:04,504|Later."

# Existing files are refused, all of them checked before the first is written; --force
# replaces them; -q says nothing, -v names every file.
printf 'mine' >subs/0123456789ABCDEFh.srt
rm subs/0000000000000077h.srt
run 1 keys three.pc_rpkg --format srt -o subs
has "$ERR" "rpkg keys: subs/0123456789ABCDEFh.srt: exists already; pass --force to replace the files"
[ ! -e subs/0000000000000077h.srt ] || fail "a file was written although another was refused"
[ "$(cat subs/0123456789ABCDEFh.srt)" = mine ] || fail "an existing file was replaced"
run 0 -q keys three.pc_rpkg --format srt -o subs --force
[ -z "$OUT$ERR" ] || fail "-q printed: $OUT$ERR"
check 0123456789ABCDEFh.srt \
  "1|00:00:00,000 --> 00:00:02,500|Long ago." \
  "2|00:00:02,500 --> 00:00:05,500|Then the storm came." \
  "3|00:00:05,500 --> 00:00:07,500|We must go."
run 0 keys three.pc_rpkg --format srt -o subs --force -v
has "$OUT" "  subs/0123456789ABCDEFh.srt: 3 subtitles
  subs/0000000000000077h.srt: 2 subtitles"

# The output must be a folder; a package without movies has nothing to show.
printf 'x' >afile
run 1 keys three.pc_rpkg --format srt -o afile
has "$ERR" "afile: is not a folder; --format srt writes a folder of subtitle files"
package nomovie.pc_rpkg plain 0x5=data
run 1 keys nomovie.pc_rpkg --format srt -o none
has "$ERR" "nomovie.pc_rpkg: has no eligible subtitle chunks"
[ ! -e none ] || fail "a folder was made for nothing"
