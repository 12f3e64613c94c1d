#!/usr/bin/env bash
# A pack is input from a stranger, and a pack's folder may hold what is not the pack's: rpkg pack
# --force replaces only a pack's own files, never a folder that holds its inputs or anything
# else; pack refuses names its own install would refuse; install never follows a link out of the
# pack's folder, refuses to choose between two packages, says when putting the original back
# failed, shows a manifest's text with its control characters escaped and reads no manifest of
# unbounded size.
source "$(dirname "$0")/lib.bash"
if on_posix; then PACKED=rpkg; else PACKED=rpkg.exe; fi
sample
cp game.pc_rpkg original
dict tr.txt "${KEYS1[0]}" 'Translated one.' ''
sum() { sha256sum "$1" | cut -d' ' -f1; }
tree_sums() { find "$1" -type f -exec sha256sum {} + | sort; }

run 0 pack game.pc_rpkg --dict tr.txt --name 'Test 1.0' -o pack
# ---- pack --force replaces only a pack's own files ----
# The game's file put in the pack's folder to try the pack there, and notes of the translator's.
cp original pack/game.pc_rpkg
before=$(tree_sums pack)
run 1 pack game.pc_rpkg --dict tr.txt -o pack --force
has "$ERR" "pack/game.pc_rpkg, which is not a pack's own file, so --force does not replace the folder"
[ "$(tree_sums pack)" = "$before" ] || fail "pack --force changed a folder holding a foreign file"
rm pack/game.pc_rpkg
# The pack's folder holding the command's own input: the package, the dictionary.
cp original pack/game.pc_rpkg
run 1 pack pack/game.pc_rpkg --dict tr.txt -o pack --force
has "$ERR" "an input of this pack, so --force does not replace it"
same_file pack/game.pc_rpkg original
rm pack/game.pc_rpkg
run 1 pack game.pc_rpkg --dict pack/translation.txt -o pack --force
has "$ERR" "an input of this pack"
[ -f pack/translation.txt ] || fail "the pack's dictionary, an input, was removed"
# An earlier pack alone is replaced.
run 0 pack game.pc_rpkg --dict tr.txt --name 'Test 1.1' -o pack --force
has "$(cat pack/rpkg-pack.txt)" "name=Test 1.1"

# ---- names a manifest cannot carry ----
run 1 pack game.pc_rpkg --dict tr.txt --name $'Two\nlines' -o refused
has "$ERR" "--name holds a line break or another control character"
[ ! -e refused ] || fail "a refused pack was made"
if on_posix; then
  cp original 'ga:me.pc_rpkg'
  run 1 pack 'ga:me.pc_rpkg' --dict tr.txt -o refused
  has "$ERR" "a pack names its package by a plain file name"
  [ ! -e refused ] || fail "a pack of a package with ':' in its name was made"
fi

# ---- install: links, several packages ----
if on_posix; then
  # A package-named link in the pack's folder leads to a file elsewhere: never followed.
  mkdir -p victim unpacked
  cp -r pack unpacked/pack
  cp original victim/game.pc_rpkg
  ln -s "$WORK/victim/game.pc_rpkg" unpacked/pack/game.pc_rpkg
  (cd unpacked/pack && ./rpkg install </dev/null >"$WORK/.out" 2>"$WORK/.err") && fail "install followed a link"
  has "$(cat "$WORK/.err")" "is a link, and a link in a pack's folder is never followed"
  same_file victim/game.pc_rpkg original
  [ ! -e victim/game.pc_rpkg.bak ] || fail "install made a backup beside a link's target"
  rm unpacked/pack/game.pc_rpkg
fi
# The package both in the pack's folder and beside it: which one is for the player to say.
mkdir -p twice/pack
cp -r pack/. twice/pack/
cp original twice/pack/game.pc_rpkg
cp original twice/game.pc_rpkg
run 1 install --pack twice/pack </dev/null
has "$ERR" "the package is in more than one place"
same_file twice/pack/game.pc_rpkg original
same_file twice/game.pc_rpkg original
run 0 install --pack twice/pack twice/game.pc_rpkg
same_file twice/pack/game.pc_rpkg original

# ---- the manifest: text escaped, size bounded ----
mkdir -p hostile
cp -r pack/. hostile/
sed -i "s/^name=.*/name=Evil$(printf '\033')]0;owned$(printf '\007')$(printf '\r')done/" hostile/rpkg-pack.txt
sed 's/Long ago/Long agO/' original >hostile-game.pc_rpkg
run 1 install --pack hostile hostile-game.pc_rpkg
has "$ERR" 'is not the version of the game Evil\x1B]0;owned\x07\x0Ddone was made for'
lacks "$ERR" "$(printf '\033')" "a message showing the manifest's name"
lacks "$ERR" "$(printf '\r')" "a message showing the manifest's name"
run 0 install --pack hostile game.pc_rpkg
has "$OUT" 'Evil\x1B]0;owned\x07\x0Ddone'
lacks "$OUT" "$(printf '\033')"
run 0 uninstall --pack hostile game.pc_rpkg
same_file game.pc_rpkg original
mkdir -p huge
cp -r pack/. huge/
head -c 200000 /dev/zero | tr '\0' '#' >>huge/rpkg-pack.txt
run 1 install --pack huge game.pc_rpkg
has "$ERR" "a pack's manifest is a few hundred, so this is not one"
same_file game.pc_rpkg original

# ---- the pack's folder: its name escaped in every message ----
# The zip's top folder is the stranger's to name: a title sequence and a carriage return that
# would turn a failure into "done", and a line feed that would start a line of its own.
if on_posix; then
  evil="Evil$(printf '\033')]0;owned$(printf '\007')$(printf '\r')rpkg install: done"
  shown='Evil\x1B]0;owned\x07\x0Drpkg install: done'
  fed="x$(printf '\n')rpkg install: done: it is installed"
  # no_raw_controls TEXT WHAT [DONE]: nothing in TEXT a terminal would obey, and no line of the
  # name's: DONE lines (0 unless given) start as install's last line does.
  no_raw_controls() {
    lacks "$1" "$(printf '\033')" "$2"
    lacks "$1" "$(printf '\r')" "$2"
    lacks "$1" "$(printf '\007')" "$2"
    local done
    done=$(printf '%s\n' "$1" | grep -c '^rpkg install: done' || true)
    [ "$done" = "${3:-0}" ] || fail "$2 holds a line of the folder's name: $1"
  }
  mkdir -p far
  for name in "$evil" "$fed"; do
    cp -r pack "far/$name"
    cd far
    # Found nowhere: "cannot find ... in FOLDER".
    run 1 install --pack "$name" </dev/null
    has "$ERR" "cannot find game.pc_rpkg in"
    no_raw_controls "$ERR" "the refusal naming the pack's folder"
    # A manifest that does not read: "FOLDER/rpkg-pack.txt: ...".
    cp "$name/rpkg-pack.txt" manifest.kept
    echo 'variant=none' >"$name/rpkg-pack.txt"
    run 1 install --pack "$name" ../game.pc_rpkg
    has "$ERR" "rpkg-pack.txt: "
    no_raw_controls "$ERR" "the refusal naming the pack's manifest"
    mv manifest.kept "$name/rpkg-pack.txt"
    # The package in the pack's folder: found, installed and removed under the escaped name.
    cp ../original "$name/game.pc_rpkg"
    run 0 install --pack "$name" </dev/null
    has "$OUT" "found the game's package"
    no_raw_controls "$OUT" "the install's report" 1
    run 0 uninstall --pack "$name" </dev/null
    no_raw_controls "$OUT" "the uninstall's report"
    same_file "$name/game.pc_rpkg" ../original
    rm "$name/game.pc_rpkg"
    cd "$WORK"
  done
  cd far
  run 1 install --pack "$evil" </dev/null
  has "$ERR" "cannot find game.pc_rpkg in $shown, beside it or in the current folder"
  cd "$WORK"
fi

# ---- install says when putting the original back failed ----
# The pack promises another result than the install gives; the original is put back, unless
# the system refuses the rename that does it (a shim in front of rename(2), POSIX only).
mkdir -p liar
cp -r pack/. liar/
sed -i "s/^patched-sha256=.*/patched-sha256=$(printf '0%.0s' {1..64})/" liar/rpkg-pack.txt
run 1 install --pack liar game.pc_rpkg
has "$ERR" "so the original was put back"
same_file game.pc_rpkg original
if on_posix && command -v cc >/dev/null; then
  cat >shim.c <<'EOF'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
int rename(const char* from, const char* to) {
  size_t n = strlen(from);
  if (n > 4 && strcmp(from + n - 4, ".bak") == 0) { errno = EACCES; return -1; }
  int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  return real(from, to);
}
EOF
  cc -shared -fPIC -o shim.so shim.c -ldl
  code=0
  # A sanitized build wants its runtime first; the shim only stands in front of rename.
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 LD_PRELOAD=$WORK/shim.so \
    "$RPKG" install --pack liar game.pc_rpkg >.out 2>.err || code=$?
  [ "$code" = 1 ] || fail "install exited $code when the original could not be put back"
  has "$(cat .err)" "and the original could not be put back"
  lacks "$(cat .err)" "so the original was put back"
  same_file game.pc_rpkg.bak original
  run 0 restore game.pc_rpkg
  same_file game.pc_rpkg original
fi
