#!/usr/bin/env bash
# Shipping a translation to players: rpkg pack makes a folder or a zip with the translation, the
# rpkg that installs it and a manifest naming the original by size and SHA-256; the pack's rpkg
# installs (with no arguments too, as a double-click starts it) only into that original, gives
# what rpkg patch gives, keeps the original, finds the translation installed on a second run, and
# uninstall puts the original back; a wrong or updated package is never touched.
source "$(dirname "$0")/lib.bash"
# The program a pack ships, and how a player runs it from a terminal in the pack's folder.
if on_posix; then
  PACKED=rpkg RUN=./rpkg
else
  PACKED=rpkg.exe RUN=rpkg
fi
BUILT=${RPKG_EXE:-$RPKG}
# packed_rpkg DIR: a command that runs the rpkg of the pack in DIR (on Windows through the Wine
# wrapper, made to run that rpkg.exe instead of the build's).
mkdir "$WORK/.runners"
packed_rpkg() {
  if on_posix; then
    echo "$1/rpkg"
    return
  fi
  local runner
  runner=$(mktemp "$WORK/.runners/rpkg.XXXXXX")
  printf '#!/usr/bin/env bash\nRPKG_WINE_EXE=%q exec %q "$@"\n' "$1/rpkg.exe" "$RPKG" >"$runner"
  chmod +x "$runner"
  echo "$runner"
}
# shown PATH: an absolute path as rpkg prints it (a Windows program sees the root as drive Z).
shown() {
  if on_posix; then
    echo "$1"
  else
    local p="Z:$1"
    echo "${p//\//\\}"
  fi
}
sample
cp game.pc_rpkg original
dict tr.unsorted.txt "${KEYS1[0]}" 'Translated one.' '' "${KEYS2[1]}" 'Thanks.' ''
run 0 dict sort tr.unsorted.txt -o tr.txt
sum() { sha256sum "$1" | cut -d' ' -f1; }

# What rpkg patch makes of the original with the same files.
cp original expected.pc_rpkg
run 0 patch expected.pc_rpkg --dict tr.txt --replacements files
# A replacement file that replaces nothing stays out of the pack.
printf 'stray' >files/0000000000000BADh

# ---- the pack ----
run 0 pack game.pc_rpkg --dict tr.txt --replacements files --name 'Test translation 1.0' -o pack
has "$OUT" "rpkg pack: pack made for game.pc_rpkg (patch variant, $(size_of original) bytes, SHA-256 $(sum original))"
has "$OUT" "installs as            $(size_of expected.pc_rpkg) bytes, SHA-256 $(sum expected.pc_rpkg)"
has "$ERR" "files/0000000000000BADh is left out: it replaces no entry with data in"
same_file game.pc_rpkg original
leftovers=$(find . -name '*.rpkg-*')
[ -z "$leftovers" ] || fail "pack left files: $leftovers"
manifest=$(cat pack/rpkg-pack.txt)
for line in format=1 "name=Test translation 1.0" package=game.pc_rpkg variant=patch \
  "size=$(size_of original)" "sha256=$(sum original)" "patched-size=$(size_of expected.pc_rpkg)" \
  "patched-sha256=$(sum expected.pc_rpkg)" dictionary=translation.txt replacements=files \
  rpkg-version=; do
  has "$manifest" "$line" "the manifest"
done
same_file pack/translation.txt tr.txt
same_file pack/files/00000000DEADBEEFh files/00000000DEADBEEFh
[ ! -e pack/files/0000000000000BADh ] || fail "a file that replaces nothing was packed"
[ -f "pack/$PACKED" ] || fail "the pack holds no $PACKED"
on_posix && { [ -x pack/rpkg ] || fail "the pack's rpkg is not executable"; }
# The program shipped is the build's stripped copy, and no bigger: players get no debug
# information.
SHIPPED="$(dirname "$BUILT")/stripped/$PACKED"
same_file "pack/$PACKED" "$SHIPPED"
[ "$(size_of "pack/$PACKED")" -lt "$(size_of "$BUILT")" ] || fail "the shipped $PACKED is not stripped"
has "$(cat pack/README.txt)" "$RUN install"
# The README's line ends are the system's own: CR LF for a pack made by rpkg.exe.
if on_posix; then
  lacks "$(cat pack/README.txt)" $'\r' "README.txt"
else
  [ "$(grep -c $'\r$' pack/README.txt)" = "$(wc -l <pack/README.txt)" ] ||
    fail "README.txt of a Windows pack has lines without CR LF"
fi

# ---- install, twice, uninstall, from the unpacked folder ----
# No arguments, as a double-click starts it: the pack is beside the executable, the package
# beside the pack's folder; the current folder is elsewhere.
mkdir elsewhere
(cd elsewhere && "$(packed_rpkg "$WORK/pack")" >../.out 2>../.err) || fail "install failed: $(cat .err)"
has "$(cat .out)" "rpkg install: found the game's package $(shown "$WORK/game.pc_rpkg"); checking its version"
has "$(cat .out)" "rpkg install: done: Test translation 1.0 is installed in $(shown "$WORK/game.pc_rpkg") (2 subtitles translated, 1 file replaced)"
has "$(cat .out)" "The original is kept as $(shown "$WORK/game.pc_rpkg").bak; to put it back, run rpkg uninstall."
# A player's lines: no other command of the tool speaks in them.
lacks "$(cat .out .err)" "rpkg patch"
same_file game.pc_rpkg expected.pc_rpkg
same_file game.pc_rpkg.bak original

RPKG_PACK=$(packed_rpkg "$WORK/pack")
in_pack() { RPKG=$RPKG_PACK run "$@"; }
in_pack 0 install
has "$OUT" "Test translation 1.0 is installed already in $(shown "$WORK/game.pc_rpkg"); nothing to do. To remove it, run rpkg uninstall."
same_file game.pc_rpkg expected.pc_rpkg
same_file game.pc_rpkg.bak original

in_pack 0 uninstall
has "$OUT" "rpkg uninstall: done: $(shown "$WORK/game.pc_rpkg") is the original again; Test translation 1.0 is removed"
lacks "$OUT$ERR" "rpkg restore"
same_file game.pc_rpkg original
[ ! -e game.pc_rpkg.bak ] || fail "the backup is still there after uninstall"
in_pack 0 uninstall
has "$OUT" "is the original already; nothing to do"

# PATH: the package itself or the folder that holds it.
mkdir -p game/data
cp original game/data/game.pc_rpkg
for path in game/data game/data/game.pc_rpkg; do
  in_pack 0 install "$path"
  same_file game/data/game.pc_rpkg expected.pc_rpkg
  in_pack 0 uninstall "$path"
  same_file game/data/game.pc_rpkg original
done

# A backup left from an earlier install that is this very original is kept as it is.
cp original game.pc_rpkg.bak
in_pack 0 install
same_file game.pc_rpkg expected.pc_rpkg
same_file game.pc_rpkg.bak original
in_pack 0 uninstall
same_file game.pc_rpkg original

# ---- packages that are not the original: refused, and nothing changes ----
# Another version of the game (one byte of a movie's text differs); another translation
# installed with rpkg patch; a backup of something else in the way.
mkdir other-version other-translation foreign-backup
sed 's/Long ago/Long agO/' original >other-version/game.pc_rpkg
cp original other-translation/game.pc_rpkg
dict other.txt "${KEYS1[0]}" 'Another team.' ''
run 0 patch other-translation/game.pc_rpkg --dict other.txt --backup
cp original foreign-backup/game.pc_rpkg
printf 'the player keeps this' >foreign-backup/game.pc_rpkg.bak
for c in "other-version:is not the version of the game Test translation 1.0 was made for ($(size_of original) bytes, SHA-256 $(sha256sum other-version/game.pc_rpkg | cut -c1-64); it needs" \
  "other-translation:was patched already by something else (another translation, or another release of this one). Put its original back first (uninstall the translation that installed it" \
  "foreign-backup:game.pc_rpkg.bak: exists already and is not the original this translation was made for"; do
  dir=${c%%:*}
  find "$dir" -type f -exec sha256sum {} + | sort >before.sums
  in_pack 1 install "$dir"
  has "$ERR" "${c#*:}"
  has "$ERR" "Nothing was changed"
  [ "$(find "$dir" -type f -exec sha256sum {} + | sort)" = "$(cat before.sums)" ] ||
    fail "install changed $dir"
  [ -z "$(find "$dir" -name '*.rpkg-*')" ] || fail "install left files in $dir"
done

# The game updated after the install: install and uninstall leave the package and the older
# original alone.
cp original game/game.pc_rpkg
in_pack 0 install game
cp other-version/game.pc_rpkg game/game.pc_rpkg
cp game/game.pc_rpkg updated
in_pack 1 install game
has "$ERR" "is not the version of the game"
in_pack 1 uninstall game
has "$ERR" "is not what installing Test translation 1.0 made of it (the game was updated, or something else patched it), so the original kept as $(shown "$WORK/game/game.pc_rpkg").bak is not put back over it. Nothing was changed"
same_file game/game.pc_rpkg updated
same_file game/game.pc_rpkg.bak original
# Another version and no backup: no backup is spoken of.
in_pack 1 uninstall other-version
has "$ERR" "made of it (the game was updated, or something else patched it). Nothing was changed"
lacks "$ERR" ".bak"

# A folder with a blank in its name: the player's lines quote the paths. One subtitle, said so.
mkdir "my game"
cp original "my game/game.pc_rpkg"
dict one.txt "${KEYS1[0]}" 'Only this.' ''
run 0 pack "my game/game.pc_rpkg" --dict one.txt --name 'One line' -o one-pack
run 0 install --pack one-pack "my game"
has "$OUT" "One line is installed in \"$(shown "$WORK/my game/game.pc_rpkg")\" (1 subtitle translated)."
has "$OUT" "The original is kept as \"$(shown "$WORK/my game/game.pc_rpkg").bak\""
run 0 uninstall --pack one-pack "my game"
has "$OUT" "rpkg uninstall: done: \"$(shown "$WORK/my game/game.pc_rpkg")\" is the original again"
same_file "my game/game.pc_rpkg" original

# No package to be found and no terminal to ask on.
mkdir -p lonely
cp -r pack lonely/pack
cd elsewhere
RPKG=$(packed_rpkg "$WORK/lonely/pack") run 1 install </dev/null
cd "$WORK"
has "$ERR" "rpkg install: cannot find game.pc_rpkg in $(shown "$WORK/lonely/pack"), beside it or in the current folder; pass its path: rpkg install PATH"
# A manifest that is not one.
sed -i 's/^sha256=.*/sha256=not-a-digest/' lonely/pack/rpkg-pack.txt
RPKG=$(packed_rpkg "$WORK/lonely/pack") run 1 install "$WORK/game.pc_rpkg"
has "$ERR" "rpkg-pack.txt: a sha256 is not 64 lowercase hex digits"
same_file game.pc_rpkg original
# The build's rpkg, beside no pack: it says so; without arguments it is a usage error as ever.
run 1 install game.pc_rpkg
has "$ERR" "rpkg install: no translation pack here: rpkg-pack.txt is neither beside rpkg"
run 2

# ---- what pack refuses ----
run 1 pack other-translation/game.pc_rpkg --dict tr.txt -o refused
has "$ERR" "other-translation/game.pc_rpkg: was patched already (its metadata says so)"
run 2 pack game.pc_rpkg -o refused
has "$ERR" "nothing to pack"
run 1 pack game.pc_rpkg --dict tr.txt -o pack
has "$ERR" "pack: exists already; pass --force to replace it"
run 1 pack game.pc_rpkg --dict tr.txt -o game --force
has "$ERR" "game: exists and is not a translation pack's folder, so --force does not replace it"
dict broken.txt "${KEYS1[0]}" 'Fine.' '' "${KEYS2[1]}" 'Out of order.' ''
printf '\r\nzelkt_res_No.00000002\r\nzelkt_res_ENG_Start\r\naaa\r\nzelkt_res_ENG_End\r\n' >>broken.txt
run 1 pack game.pc_rpkg --dict broken.txt -o refused
has "$ERR" "rpkg pack: error: parse error at record 2: "
has "$ERR" "rpkg pack: broken.txt: 1 error (1 of parse errors); rpkg dict check broken.txt lists them; no pack was made"
[ ! -e refused ] || fail "a refused pack was made"
[ -z "$(find . -name '*.rpkg-*')" ] || fail "a refused pack left files"
same_file game.pc_rpkg original
run 0 pack game.pc_rpkg --replacements files -o pack --force
lacks "$(cat pack/rpkg-pack.txt)" "dictionary="
[ ! -e pack/translation.txt ] || fail "the earlier pack's dictionary is still there"

# A translated CSV is shipped as the dictionary text rpkg dict import makes of it.
{
  echo 'key,translation,remark'
  echo "\"${KEYS1[0]}\",很久以前。,"
  echo "\"${KEYS2[1]}\",谢谢。,"
} >tr.csv
run 0 dict import tr.csv -o tr-from-csv.txt
run 0 pack game.pc_rpkg --dict tr.csv -o csv-pack
has "$OUT" "translation.txt (2 records converted from tr.csv)"
# The same records; the first line holds the time the file was written.
[ "$(tail -n +2 csv-pack/translation.txt)" = "$(tail -n +2 tr-from-csv.txt)" ] ||
  fail "csv-pack/translation.txt and tr-from-csv.txt hold other records"
# That first line holds SOURCE_DATE_EPOCH's time where it is set (shown at UTC+8), so that a pack
# of a CSV made twice is the same bytes, as a dictionary import's output is.
pinned='Morvantile MVTStringDict::SaveToTXTFileA Ver.0.19 2023-11-15 06:13:20'
SOURCE_DATE_EPOCH=1700000000 run 0 pack game.pc_rpkg --dict tr.csv -o csv-release.zip
cp csv-release.zip csv-first.zip
SOURCE_DATE_EPOCH=1700000000 run 0 pack game.pc_rpkg --dict tr.csv -o csv-pinned
[ "$(head -n 1 csv-pinned/translation.txt | tr -d '\r')" = "$pinned" ] ||
  fail "the converted dictionary's header is not SOURCE_DATE_EPOCH's: $(head -n 1 csv-pinned/translation.txt)"
SOURCE_DATE_EPOCH=1700000000 run 0 pack game.pc_rpkg --dict tr.csv -o csv-release.zip --force
same_file csv-release.zip csv-first.zip
SOURCE_DATE_EPOCH=1700000000 run 0 dict import tr.csv -o tr-pinned.txt
same_file tr-pinned.txt csv-pinned/translation.txt

# ---- the zip: the same inputs give the same bytes, and it unpacks into a working pack ----
run 0 pack game.pc_rpkg --dict tr.txt --replacements files --name 'Test translation 1.0' -o release.zip
cp release.zip first.zip
run 0 pack game.pc_rpkg --dict tr.txt --replacements files --name 'Test translation 1.0' -o release.zip --force
same_file release.zip first.zip
mkdir unzipped
if command -v unzip >/dev/null; then
  unzip -q release.zip -d unzipped
else
  python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
    release.zip unzipped
  on_posix && chmod +x unzipped/release/rpkg
fi
has "$(cat unzipped/release/rpkg-pack.txt)" "patched-sha256=$(sum expected.pc_rpkg)"
same_file unzipped/release/files/00000000DEADBEEFh files/00000000DEADBEEFh
same_file unzipped/release/translation.txt tr.txt
same_file "unzipped/release/$PACKED" "$SHIPPED"
on_posix && { [ -x unzipped/release/rpkg ] || fail "the unzipped rpkg is not executable"; }
cp original game/zip.pc_rpkg
RPKG=$(packed_rpkg "$WORK/unzipped/release") run 0 install game/zip.pc_rpkg
same_file game/zip.pc_rpkg expected.pc_rpkg
