#!/usr/bin/env bash
# rpkg patch: the checks that catch what translators get wrong before anything is installed
# (nothing to install, a dictionary saved as UTF-8 or with LF line ends, near-miss replacement
# names), rpkg dict convert, and a dry run whose plan is the real run's summary.
source "$(dirname "$0")/lib.bash"
sample
cp game.pc_rpkg original

# Neither a dictionary nor replacement files: a usage error, and nothing changes.
run 2 patch game.pc_rpkg
has "$ERR" "rpkg patch: nothing to install: give --dict FILE, --replacements DIR or both"
same_file game.pc_rpkg original

# A dictionary typed in an editor that saved it as UTF-8 installs the intended GBK text, as
# rpkg dict convert would have made it, and says so.
dict utf8.txt "${KEYS1[0]}" '很久以前。' ''
run 0 patch game.pc_rpkg --dict utf8.txt
has "$ERR" "utf8.txt: its texts are UTF-8; read as their GBK conversion"
has "$OUT" "subtitles              1 of 5 eligible chunks translated (20.0%)"
cp original game.pc_rpkg
run 0 dict convert utf8.txt -o gbk.txt
has "$OUT" "rpkg dict convert: 1 records written to gbk.txt (UTF-8 to GBK)"
[ "$(iconv -f GBK -t UTF-8 gbk.txt | grep -c '很久以前。')" = 1 ] || fail "the converted text"
run 0 patch game.pc_rpkg --dict gbk.txt
has "$OUT" "subtitles              1 of 5 eligible chunks translated (20.0%)"
cp original game.pc_rpkg

# A short GBK text whose bytes also form UTF-8 (谢谢 is D0 BB D0 BB, two-byte sequences only) is
# GBK, not UTF-8: installed as it is.
dict thanks-utf8.txt "${KEYS1[0]}" '谢谢' ''
iconv -f UTF-8 -t GBK thanks-utf8.txt >thanks.txt
run 0 patch game.pc_rpkg --dict thanks.txt
lacks "$ERR" "UTF-8"
has "$OUT" "subtitles              1 of 5 eligible chunks translated (20.0%)"
cp original game.pc_rpkg

# Markers ending in LF (a checkout did it): diagnosed as such, not as "no records".
dict crlf.txt "${KEYS1[0]}" 'Long ago, far away.' ''
tr -d '\r' <crlf.txt >lf.txt
run 1 patch game.pc_rpkg --dict lf.txt
has "$ERR" "lf.txt: its lines end in LF, not CR LF"
lacks "$ERR" "holds no records"
run 0 dict convert lf.txt -o fixed.txt
has "$OUT" "(LF to CR LF line ends)"
same_file fixed.txt crlf.txt

# Replacement files with a near-miss name are named with the name they were probably meant to
# have; a name that is close to nothing gets no guess.
mkdir near
cp files/00000000DEADBEEFh near/deadbeef.dds
cp files/00000000DEADBEEFh near/00000000DEADBEEF
cp files/00000000DEADBEEFh near/unrelated.txt
run 0 patch game.pc_rpkg --replacements near --dry-run
has "$ERR" "near/00000000DEADBEEF is not used (names no entry of the package); did you mean 00000000DEADBEEFh?"
has "$ERR" "near/deadbeef.dds is not used (names no entry of the package); did you mean 00000000DEADBEEFh?"
has "$ERR" "near/unrelated.txt is not used (names no entry of the package)"
lacks "$ERR" "unrelated.txt is not used (names no entry of the package); did you mean"

# The dry run's plan is the real run's summary, figure for figure.
dict tr.txt "${KEYS1[0]}" 'a' '' "${KEYS2[1]}" 'b' '' 'base=nothing' 'c' ''
run 0 patch game.pc_rpkg --dict tr.txt --replacements files --dry-run
plan=$OUT
run 0 patch game.pc_rpkg --dict tr.txt --replacements files
done_=$OUT
row() { sed -n "s/^  $1 *//p" <<<"$2" | sed 's/ would be translated/ translated/; s/ (rpkg dict check --package lists them)//'; }
for pair in "entries to copy:entries copied" "entries to replace:entries replaced" \
  "movies to rewrite:movies rewritten" "empty entries:empty entries" "subtitles:subtitles" \
  "unmatched keys:unmatched keys" "rebuilt size:rebuilt size"; do
  planned=$(row "${pair%%:*}" "$plan")
  actual=$(row "${pair#*:}" "$done_")
  planned=${planned% from files}
  [ -n "$planned" ] && [ "$planned" = "$actual" ] ||
    fail "plan and run differ on ${pair#*:}: '$planned' against '$actual'"
done
[ "$(row 'rebuilt size' "$done_")" = "$(size_of game.pc_rpkg) bytes" ] || fail "rebuilt size"

# Inputs that are no regular file are refused up front, naming them (reading /dev/zero as a
# dictionary would run until memory ran out).
if on_posix; then  # devices
  run 1 patch game.pc_rpkg --dict /dev/zero
  has "$ERR" "/dev/zero: is not a regular file; a dictionary must be one"
fi

# The rebuilt package keeps the original's owner, group and mode.
if on_posix; then  # owners and modes
  cp original game.pc_rpkg
  chmod 0444 game.pc_rpkg
  if [ "$(id -u)" = 0 ]; then chown 65534:65534 game.pc_rpkg; fi
  before=$(stat -c '%u:%g %a' game.pc_rpkg)
  run 0 patch game.pc_rpkg --replacements files
  [ "$(stat -c '%u:%g %a' game.pc_rpkg)" = "$before" ] ||
    fail "owner or mode changed: $(stat -c '%u:%g %a' game.pc_rpkg), was $before"
  cmp -s game.pc_rpkg original && fail "the package was not patched"
fi

# A replacement file the user may not read is named and counted, not silently skipped. Only an
# unprivileged user can be refused a read, so as root the case runs as nobody.
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
if on_posix && [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null &&
  as_nobody "$RPKG" --version >/dev/null 2>&1; then
  mkdir shared
  cp original shared/game.pc_rpkg
  mkdir shared/files
  cp files/00000000DEADBEEFh shared/files/
  chmod 000 shared/files/00000000DEADBEEFh
  chmod 777 shared
  chmod 666 shared/game.pc_rpkg
  code=0
  (cd shared && as_nobody "$RPKG" patch game.pc_rpkg --replacements files --dry-run \
    >../nobody.out 2>../nobody.err) || code=$?
  [ "$code" = 0 ] || fail "as nobody: exit $code: $(cat nobody.err)"
  has "$(cat nobody.err)" "files/00000000DEADBEEFh is not used (cannot be opened as a file: not a regular file, or no permission to read it)"
  has "$(cat nobody.out)" "files not used         1"
else
  echo "patch_checks: skipped the unreadable-file case (needs root, setpriv and an rpkg that nobody may run)"
fi
