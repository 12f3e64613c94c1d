#!/usr/bin/env bash
# Ctrl-C (SIGINT) during rpkg install: whenever the run ends, the package is
# the original or the installed one, and nothing of the run stays beside it: no lock file, no
# temporary file, and no PACKAGE.bak unless the package was changed (then it is the original).
source "$(dirname "$0")/lib.bash"
sample
truncate -s 128M huge
if on_posix; then
  package slow.pc_rpkg patch 0x0123456789ABCDEF=m1 0xDEADBEEF=data 0x7777=huge
else
  # Windows stops the call between entries, so the data comes in several.
  truncate -s 32M part
  package slow.pc_rpkg patch 0x0123456789ABCDEF=m1 0xDEADBEEF=data 0x7771=part 0x7772=part \
    0x7773=part 0x7774=part 0x7775=part 0x7776=part 0x7777=part 0x7778=part
fi
dict tr.txt "${KEYS1[0]}" 'a' '' "${KEYS2[1]}" 'b' ''
mv slow.pc_rpkg original
cp original game.pc_rpkg
run 0 pack game.pc_rpkg --dict tr.txt --replacements files --name 'Slow test' -o pack
cp original expected.pc_rpkg
run 0 install --pack pack expected.pc_rpkg
rm expected.pc_rpkg.bak
interrupted=130
on_posix || interrupted=58

# No leftover beside the package: only the package itself, and its backup once it changed.
check_beside() {
  local left
  left=$(find . -maxdepth 1 -name 'game.pc_rpkg?*' ! -name 'game.pc_rpkg.bak')
  [ -z "$left" ] || fail "$1 left behind: $left"
  if cmp -s game.pc_rpkg original; then
    [ ! -e game.pc_rpkg.bak ] || fail "$1 left game.pc_rpkg.bak beside the unchanged package"
  elif cmp -s game.pc_rpkg expected.pc_rpkg; then
    same_file game.pc_rpkg.bak original
  else
    fail "after $1 the package is neither the original nor the installed one"
  fi
}

# The process a signal is for: rpkg itself, or on Windows the Wine process that the wrapper
# started for rpkg.exe (Wine turns SIGINT into the console's Ctrl-C event).
target_of() {
  if on_posix; then
    echo "$1"
    return
  fi
  local child="" i
  for i in $(seq 50); do
    child=$(pgrep -P "$1" | head -1) && [ -n "$child" ] && break
    sleep 0.02
  done
  echo "${child:-$1}"
}

caught=0
for try in 1 2 3 4 5 6 7 8 9 10; do
  cp original game.pc_rpkg
  rm -f game.pc_rpkg.bak
  # A background job of a script starts with SIGINT ignored; perl gives it back its default,
  # as a terminal's foreground job has it.
  perl -e '$SIG{INT} = "DEFAULT"; exec @ARGV' "$RPKG" install --pack pack game.pc_rpkg \
    --progress always >/dev/null 2>int.err &
  pid=$!
  # The install reads the package's digest first; the patch comes after it. Under Wine the
  # program starts some tenths of a second after its wrapper.
  if on_posix; then
    sleep "$(awk -v t="$try" 'BEGIN { printf "%.3f", 0.1 + t * 0.05 }')"
  else
    sleep "$(awk -v t="$try" 'BEGIN { printf "%.3f", 0.6 + t * 0.3 }')"
  fi
  kill -INT "$(target_of "$pid")" 2>/dev/null || true
  code=0
  wait "$pid" || code=$?
  check_beside "SIGINT (try $try, exit $code)"
  if [ "$code" = "$interrupted" ] && grep -q 'is as it was and the temporary files are removed' int.err; then
    has "$(cat int.err)" $'\nrpkg install: interrupted; '
    lacks "$(cat int.err)" "rpkg patch"
    same_file game.pc_rpkg original
    caught=1
    break
  fi
done
[ "$caught" = 1 ] || echo "interrupt_install: no SIGINT came during the patch call"

# After the interrupted runs an install completes, and says nothing of what they left.
cp original game.pc_rpkg
rm -f game.pc_rpkg.bak
run 0 install --pack pack game.pc_rpkg --progress never
same_file game.pc_rpkg expected.pc_rpkg
lacks "$ERR" "left by an interrupted run"
check_beside "an install"
