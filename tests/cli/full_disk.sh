#!/usr/bin/env bash
# A full disk, as a small file system of the case's own (a tmpfs filled up, in a mount namespace
# of this user's): every write that fails names the file it wrote and the system's reason, and a
# run that wrote nothing leaves no folder of its own behind. POSIX only, and only where the
# system lets a user make a mount namespace; otherwise the case says so and passes.
if [ -z "${RPKG_FULL_DISK_INSIDE:-}" ]; then
  if [ "${RPKG_TARGET:-posix}" = windows ] || ! command -v unshare >/dev/null ||
    ! unshare -rm true 2>/dev/null; then
    echo "full_disk: skipped (needs POSIX and a mount namespace: unshare -rm)"
    exit 0
  fi
  RPKG_FULL_DISK_INSIDE=1 exec unshare -rm bash "$0" "$@"
fi
source "$(dirname "$0")/lib.bash"
sample
cp game.pc_rpkg original
{
  echo 'key,translation,remark'
  echo "\"${KEYS1[0]}\",很久以前。,"
  echo "\"${KEYS2[1]}\",谢谢。,"
} >smalltr.csv
printf 'msgctxt "%s"\nmsgid "Long ago."\nmsgstr "很久以前。"\n' "${KEYS1[0]}" >smalltr.po

# A file system with no byte left: names (folders, empty files) can still be made there.
mkdir full
mount -t tmpfs -o size=256k tmpfs full
trap 'umount "$WORK/full" 2>/dev/null; rm -rf "$WORK"' EXIT
cat /dev/zero >full/filler 2>/dev/null || true
nothing_left_but_filler() {
  [ "$(ls -A full)" = filler ] || fail "$1 left $(ls -A full | grep -v '^filler$' | tr '\n' ' ') in the full folder"
}

# pack stages the dictionary converted from a CSV or PO beside its output: the failure names the
# staged file and the reason, and the staging goes.
for dict in smalltr.csv smalltr.po; do
  run 1 pack game.pc_rpkg --dict "$dict" -o full/packdir
  has "$ERR" "/translation.txt: cannot write the dictionary converted from $dict: No space left on device"
  nothing_left_but_filler "pack --dict $dict"
done
same_file game.pc_rpkg original

# patch converts it into TMPDIR: a full TMPDIR alike, and the package is as it was.
TMPDIR=$PWD/full run 1 patch game.pc_rpkg --dict smalltr.po
has "$ERR" "/dictionary.txt: cannot write the dictionary converted from smalltr.po: No space left on device"
same_file game.pc_rpkg original
nothing_left_but_filler "patch with a full TMPDIR"

# extract and keys --format srt make their folder (and its parents), and take them back when
# nothing could be written there; a folder that was there before stays.
run 1 extract game.pc_rpkg --all -o full/new/entries
has "$ERR" "No space left on device"
nothing_left_but_filler "extract"
run 1 keys game.pc_rpkg --format srt -o full/new/srt
has "$ERR" "No space left on device"
nothing_left_but_filler "keys --format srt"
mkdir full/mine
run 1 extract game.pc_rpkg --all -o full/mine
[ -d full/mine ] || fail "extract removed a folder it did not make"
run 1 keys game.pc_rpkg --format srt -o full/mine
[ -d full/mine ] || fail "keys removed a folder it did not make"
rmdir full/mine

