#!/usr/bin/env bash
# The bash completion and the manual page, both made from the command tree: the script is valid
# bash and completes commands, options and option values; the page renders and has a section per
# command the help lists.
source "$(dirname "$0")/lib.bash"

run 0 completion bash
printf '%s\n' "$OUT" >rpkg.bash
bash -n rpkg.bash || fail "the completion script is not valid bash"
# complete LINE: what the script offers for the last word of LINE (a trailing blank: a new word).
complete_line() {
  bash -c '
    source "$1"
    read -ra COMP_WORDS <<<"$2"
    [[ $2 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _rpkg
    echo "${COMPREPLY[*]}"' _ rpkg.bash "$1"
}
cases=(
  "rpkg di|dict"
  "rpkg dict ch|check"
  "rpkg -q dict f|find from-bin"
  "rpkg patch --dr|--dry-run"
  "rpkg patch game.pc_rpkg --progress |auto always never"
  "rpkg keys game.pc_rpkg --format s|srt"
  "rpkg merge --js|--json"
  "rpkg dict check x --|--help --package --variant --format --encoding --strict --json --help --version --quiet --verbose"
  "rpkg patch --dict |"
  "rpkg ho|"
  "rpkg un|uninstall"
  "rpkg pack game.pc_rpkg --na|--name"
)
for c in "${cases[@]}"; do
  line=${c%%|*}
  want=${c#*|}
  got=$(complete_line "$line")
  [ "$got" = "$want" ] || fail "completing \"$line\" gave \"$got\", expected \"$want\""
done

run 0 help --man
printf '%s\n' "$OUT" >rpkg.1
# A section per command the help lists, in its order.
sections=$(grep '^\.SS' rpkg.1 | sed -e 's/\\-/-/g' -e 's/^\.SS "rpkg \(.*\)"$/\1/' | tr '\n' ',')
[ "$sections" = "patch,restore,list,keys,extract,merge,pack,install,uninstall,dict check,dict sort,dict find,dict diff,dict export,dict import,dict to-bin,dict from-bin,dict convert,completion,help," ] ||
  fail "man page sections: $sections"
run 0 help
for command in patch restore list keys extract merge dict completion help; do
  has "$OUT" "  $command " "rpkg help's command list"
done
command -v man >/dev/null || fail "man is missing (make test installs man-db)"
MANWIDTH=100 man -l rpkg.1 >page.txt 2>man.err || fail "man -l: $(cat man.err)"
[ ! -s man.err ] || fail "man -l warned: $(cat man.err)"
has "$(cat page.txt)" "rpkg keys PACKAGE [OPTIONS]"
has "$(cat page.txt)" "--format txt|csv|po|pot|srt"
has "$(cat page.txt)" "rpkg dict check FILE [OPTIONS]"
