#!/usr/bin/env bash
# The installer's window as a player meets it, under Wine on a virtual display (Xvfb): a pack made
# by rpkg.exe is unzipped, rpkg-installer.exe is started from it, and keys pressed on its window
# (xdotool) install the translation, refuse another version of the game, uninstall, ask for a
# package it cannot find, install into a folder with a Chinese name, and stop an install when
# the window is closed. The window's title
# says where things stand, which the test waits for; the package's bytes are checked against the
# pack's manifest. Screenshots of each step are kept in SHOTS for a reviewer.
#
# Usage: installer_window.sh RPKG_WRAPPER ARCH WINEPREFIX SHOTS
source "$(dirname "$0")/../cli/lib.bash"
ARCH=${2:?architecture}
PREFIX=${3:?wine prefix}
SHOTS=${4:?screenshot folder}
mkdir -p "$SHOTS"
rm -f "$SHOTS"/*.png  # only this run's
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || fail "$tool is missing (run tests/windows/setup.sh)"
done
case "$ARCH" in
  win64) LOADER=/usr/lib/wine/wine64 ;;
  *) LOADER=/usr/lib/wine/wine ;;
esac
WAIT=120  # seconds a step may take on a loaded machine before the test gives up

# A display of our own; Xvfb says which number it took.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$WORK/.display" 2>/dev/null &
XVFB=$!
for _ in $(seq 100); do
  [ -s "$WORK/.display" ] && break
  sleep 0.1
done
[ -s "$WORK/.display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$WORK/.display")"
trap 'kill "$XVFB" 2>/dev/null; rm -rf "$WORK"' EXIT

# The prefix the other Windows cases use, made by their wrapper if need be.
RPKG_WINE_STDIN=0 "$RPKG" --version >/dev/null
# Wine's server and services outlive the programs that started them, and those of the console
# cases were started without a display, where a window shows nowhere: the prefix's server is
# ended, so that the installer starts one of its own with the display.
SERVER=/usr/lib/wine/wineserver64
[ -x "$SERVER" ] || SERVER=/usr/lib/wine/wineserver32
WINEPREFIX="$PREFIX" "$SERVER" -k </dev/null >/dev/null 2>&1 || true
WINEPREFIX="$PREFIX" "$SERVER" -w </dev/null >/dev/null 2>&1 || true
wine_env() {
  env WINEPREFIX="$PREFIX" WINEARCH="$ARCH" WINEDEBUG=-all WINESERVER="$SERVER" \
    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" "$@"
}

shot() {
  import -window "$WINDOW" "$SHOTS/$1.png" 2>/dev/null || fail "no screenshot $1"
}

# open FOLDER: starts the installer of the unpacked pack in FOLDER, from another current folder,
# and waits for its window; sets WINDOW and INSTALLER (the process).
open_installer() {
  (cd "$WORK/elsewhere" && wine_env "$LOADER" "$1/rpkg-installer.exe" </dev/null \
    >/dev/null 2>&1) &
  INSTALLER=$!
  WINDOW=$(timeout "$WAIT" xdotool search --sync --onlyvisible --name "^Test translation 1\.0 - " |
    head -1) || fail "the installer's window did not open"
}

# wait_for STATE: the window's title ends in STATE (a regular expression).
wait_for() {
  timeout "$WAIT" xdotool search --sync --name "^Test translation 1\.0 - $1\$" >/dev/null ||
    fail "the window never said \"$1\"; it says \"$(xdotool getwindowname "$WINDOW")\""
}

press() {
  xdotool windowfocus --sync "$WINDOW" 2>/dev/null || true
  xdotool key --clearmodifiers "$1"
}

# The window closes and its process ends.
close_installer() {
  press alt+l
  for _ in $(seq $((WAIT * 10))); do
    kill -0 "$INSTALLER" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$INSTALLER" 2>/dev/null && fail "the installer did not end when closed"
  wait "$INSTALLER" || true
}

manifest_value() {
  sed -n "s/^$2=//p" "$1/rpkg-pack.txt" | tr -d '\r'
}
# installed FOLDER PACKAGE: the package is what the pack says it installs.
installed() {
  [ "$(sha256sum "$2" | cut -c1-64)" = "$(manifest_value "$1" patched-sha256)" ] ||
    fail "$2 is not what the pack installs"
  [ "$(size_of "$2")" = "$(manifest_value "$1" patched-size)" ] || fail "$2 has another size"
}

# ---- the pack, as players get it ----
sample
dict tr.txt "${KEYS1[0]}" 'Translated one.' '' "${KEYS2[1]}" 'Thanks.' ''
cp game.pc_rpkg original
run 0 pack game.pc_rpkg --dict tr.txt --replacements files --name 'Test translation 1.0' -o release.zip
mkdir -p elsewhere game
unzip -q release.zip -d game
[ -f game/release/rpkg-installer.exe ] || fail "the pack holds no rpkg-installer.exe"
mv game.pc_rpkg game/

# ---- install ----
open_installer "$WORK/game/release"
wait_for Ready
shot 1-ready
press alt+i
wait_for Installed
shot 2-installed
installed game/release game/game.pc_rpkg
same_file game/game.pc_rpkg.bak original
close_installer

# ---- another version of the game: the message, and nothing changed ----
mkdir -p other
cp -r game/release other/
sed 's/Long ago/Long agO/' original >other/game.pc_rpkg
cp other/game.pc_rpkg other-before
open_installer "$WORK/other/release"
wait_for Ready
press alt+i
wait_for "Nothing changed"
shot 3-other-version
same_file other/game.pc_rpkg other-before
[ ! -e other/game.pc_rpkg.bak ] || fail "a backup was made of another version"
close_installer

# ---- uninstall ----
open_installer "$WORK/game/release"
wait_for Ready
press alt+u
wait_for Uninstalled
shot 4-uninstalled
same_file game/game.pc_rpkg original
[ ! -e game/game.pc_rpkg.bak ] || fail "the backup is still there after uninstall"
close_installer

# ---- no package to be found: the window asks for it, and offers nothing to install ----
mkdir -p lonely
cp -r game/release lonely/
open_installer "$WORK/lonely/release"
wait_for "Where is the game\\?"
shot 5-not-found
close_installer

# ---- a folder with a Chinese name ----
mkdir -p "中文游戏"
cp -r game/release "中文游戏/"
cp original "中文游戏/game.pc_rpkg"
open_installer "$WORK/中文游戏/release"
wait_for Ready
press alt+i
wait_for Installed
shot 6-chinese-folder
installed "中文游戏/release" "中文游戏/game.pc_rpkg"
close_installer

# ---- the window closed during an install: the package as it was, nothing left beside it ----
truncate -s 16M part
package slow.pc_rpkg patch 0x0123456789ABCDEF=m1 0xDEADBEEF=data 0x7771=part 0x7772=part \
  0x7773=part 0x7774=part 0x7775=part 0x7776=part 0x7777=part 0x7778=part
mkdir -p slow
mv slow.pc_rpkg slow/game.pc_rpkg
cp slow/game.pc_rpkg slow-original
run 0 pack slow/game.pc_rpkg --dict tr.txt --replacements files --name 'Test translation 1.0' \
  -o slow/release
open_installer "$WORK/slow/release"
wait_for Ready
press alt+i
wait_for "(Installing|Installed)"
press alt+F4
for _ in $(seq $((WAIT * 10))); do
  kill -0 "$INSTALLER" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$INSTALLER" 2>/dev/null && fail "the window did not close during the install"
if cmp -s slow/game.pc_rpkg slow-original; then
  [ ! -e slow/game.pc_rpkg.bak ] || fail "closing the window left game.pc_rpkg.bak"
else
  installed slow/release slow/game.pc_rpkg
  same_file slow/game.pc_rpkg.bak slow-original
fi
left=$(find slow -maxdepth 1 -name 'game.pc_rpkg?*' ! -name 'game.pc_rpkg.bak')
[ -z "$left" ] || fail "closing the window left behind: $left"
echo "installer_window: screenshots in $SHOTS"
