#!/usr/bin/env bash
# Random kills of rpkg pack and of a command writing an -o output: a killed run leaves at most its
# own temporary file or staging folder, named after its process; the next run of the same
# command on the same output removes them, says so, and completes. POSIX only (SIGKILL).
source "$(dirname "$0")/lib.bash"
on_posix || exit 0
sample
dict tr.txt "${KEYS1[0]}" 'a' ''
# A dictionary of some MiB, so that its sort lasts long enough to be hit at different moments.
{
  printf 'Big dictionary\r\n\r\n\r\n'
  for i in $(seq 40000 -1 1); do
    printf '\r\nzelkt_res_No.%08d\r\nzelkt_res_ENG_Start\r\n%s\r\nzelkt_res_ENG_End\r\nzelkt_res_CHI_Start\r\nsome translated text for key %s\r\nzelkt_res_CHI_End\r\nzelkt_res_Remark00_Start\r\n\r\nzelkt_res_Remark00_End\r\n' \
      "$i" "$(printf 'KEY%08d' "$i")" "$i"
  done
  printf '\r\n\r\n\r\nzelkt_res_All_End\r\n'
} >big.txt
run 0 dict sort big.txt -o expected.txt

leftovers() { find . -name '*.rpkg-out-*' -o -name '.*.rpkg-pack-*' -o -name '*.rpkg-tmp-*'; }
removed=0
# kill_and_rerun PATTERN COMMAND...: starts the command, waits until its temporary file or
# staging folder (PATTERN) is there, kills it a random moment later, then runs it again and
# checks that it completes and leaves nothing behind.
kill_and_rerun() {
  local pattern=$1
  shift
  "$RPKG" "$@" >/dev/null 2>&1 &
  local pid=$! i
  for i in $(seq 500); do
    compgen -G "$pattern" >/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  sleep "0.00$((RANDOM % 10))"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  run 0 "$@"
  case "$OUT$ERR" in *"left by an interrupted run"*) removed=$((removed + 1)) ;; esac
  [ -z "$(leftovers)" ] || fail "rpkg $* left after a killed run: $(leftovers)"
}

for round in 1 2 3 4 5 6; do
  kill_and_rerun '.pack.rpkg-pack-*' pack game.pc_rpkg --dict tr.txt -o pack --force --progress never
  [ -f pack/rpkg-pack.txt ] || fail "no pack after the rerun"
  kill_and_rerun 'sorted.txt.rpkg-out-*' dict sort big.txt -o sorted.txt --force
  # The first line holds the time the file was written.
  [ "$(tail -n +2 sorted.txt)" = "$(tail -n +2 expected.txt)" ] || fail "sorted.txt is not the whole sort"
done
[ "$removed" -gt 0 ] || fail "no killed run left anything to remove in $round rounds"
