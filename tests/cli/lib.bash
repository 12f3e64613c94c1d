# Shared helpers of the command-line cases: each case sources this file with the rpkg binary as
# its first argument. It runs in a fresh temporary folder, builds its inputs with the helpers
# below (bash and coreutils only) and exits non-zero at the first mismatch.
set -euo pipefail

RPKG=$(realpath "${1:?usage: $0 path/to/rpkg}")
export LC_ALL=C.UTF-8
WORK=$(mktemp -d "${TMPDIR:-/tmp}/rpkg-cli.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
CASE=$(basename "$0" .sh)

# The rpkg under test runs on Windows (rpkg.exe under Wine) when RPKG_TARGET=windows: checks of
# what only POSIX has (modes, FIFOs, signals, symbolic links) are made only on POSIX.
on_posix() {
  [ "${RPKG_TARGET:-posix}" != windows ]
}

fail() {
  echo "FAIL [$CASE]: $*" >&2
  exit 1
}

# run EXPECTED_CODE ARGS...: runs rpkg, keeps its output in $OUT and $ERR, checks the exit code.
run() {
  local want=$1
  shift
  local code=0
  "$RPKG" "$@" >"$WORK/.out" 2>"$WORK/.err" || code=$?
  OUT=$(cat "$WORK/.out")
  ERR=$(cat "$WORK/.err")
  if [ "$code" != "$want" ]; then
    fail "rpkg $* exited $code, expected $want
--- stdout:
$OUT
--- stderr:
$ERR"
  fi
}

# has TEXT NEEDLE [WHAT]: TEXT contains NEEDLE.
has() {
  case "$1" in
    *"$2"*) ;;
    *) fail "${3:-output} lacks \"$2\"; it is:
$1" ;;
  esac
}

# lacks TEXT NEEDLE [WHAT]
lacks() {
  case "$1" in
    *"$2"*) fail "${3:-output} holds \"$2\"; it is:
$1" ;;
    *) ;;
  esac
}

same_file() {
  cmp -s "$1" "$2" || fail "$1 and $2 differ"
}

# ---- bytes ----

# Little-endian words (bash arithmetic is 64-bit; shifts of negative values keep their bytes).
le32() {
  local v=$1
  printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((v & 255)) $(((v >> 8) & 255)) \
    $(((v >> 16) & 255)) $(((v >> 24) & 255)))"
}
le64() {
  le32 $(($1 & 0xFFFFFFFF))
  le32 $((($1 >> 32) & 0xFFFFFFFF))
}
be32() {
  local v=$1
  printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(((v >> 24) & 255)) $(((v >> 16) & 255)) \
    $(((v >> 8) & 255)) $((v & 255)))"
}
zeros() {
  head -c "$1" /dev/zero
}
size_of() {
  stat -c %s "$1"
}

# ---- movies ----

# subtitle START DURATION TEXT: a "@SBT" chunk with the words the tests use (language SUB_LANG,
# 0 unless set; time unit 1000), the text, its zero byte and padding to a 16-byte multiple plus 8.
SUB_WORDS=(0x1800 0 0x2EE0 0x7530 0 0)
subtitle() {
  local start=$1 duration=$2 text=$3
  local body
  body=$(mktemp "$WORK/.body.XXXXXX")
  {
    for w in "${SUB_WORDS[@]}"; do le32 "$w"; done
    le32 "${SUB_LANG:-0}"
    le32 1000
    le32 "$start"
    le32 "$duration"
    le32 $((${#text} + 1))
    printf '%s' "$text"
    zeros 1
  } >"$body"
  local n
  n=$(size_of "$body")
  local padded=$(((n + 15) / 16 * 16 + 8))
  zeros $((padded - n)) >>"$body"
  printf '@SBT'
  be32 "$padded"
  cat "$body"
  rm -f "$body"
}

# subtitle_key OFFSET COUNT START DURATION: the key rpkg patch forms for such a chunk.
subtitle_key() {
  printf 'base=%08Xh,%08d:%08Xh,%08Xh,%08Xh,%08Xh,%08Xh,%08Xh,lng=%08Xh,%08Xh,%08Xh,%08Xh' \
    "$1" "$2" "${SUB_WORDS[@]}" "${SUB_LANG:-0}" 1000 "$3" "$4"
}

# movie OUT LINE...: a movie file; each LINE is "START:DURATION:TEXT". The subtitle keys go to
# OUT.keys, one per line, in movie order.
movie() {
  local out=$1
  shift
  {
    printf 'CRID'
    be32 24
    zeros 24
  } >"$out"
  : >"$out.keys"
  local count=0 line
  for line in "$@"; do
    local start=${line%%:*} rest=${line#*:}
    local duration=${rest%%:*} text=${rest#*:}
    subtitle_key "$(size_of "$out")" "$count" "$start" "$duration" >>"$out.keys"
    echo >>"$out.keys"
    subtitle "$start" "$duration" "$text" >>"$out"
    count=$((count + 1))
  done
}

# ---- packages ----

# package OUT VARIANT HASH=FILE...: a package of the variant (plain or patch; the patch variant
# gets two patch items) whose entries hold the files' bytes (an empty FILE gives an empty entry).
# The metadata table holds an FXFG record.
package() {
  local out=$1 variant=$2
  shift 2
  local count=$#
  local meta=48 head=16 patch=0
  if [ "$variant" = patch ]; then
    head=20
    patch=2
  fi
  local offset=$((head + 8 * patch + 20 * count + meta))
  {
    printf 'GKPR'
    le32 "$count"
    le32 $((20 * count))
    le32 "$meta"
    if [ "$variant" = patch ]; then
      le32 "$patch"
      printf 'PATCH001PATCH002'
    fi
    local item
    for item in "$@"; do
      local file=${item#*=} size=0
      [ -n "$file" ] && size=$(size_of "$file")
      le64 "${item%%=*}"
      le64 "$offset"
      le32 "$size"
      offset=$((offset + size))
    done
    zeros 16
    printf 'FXFG'
    zeros 8
    printf '\311\167\005\000'
    zeros 16
    for item in "$@"; do
      local file=${item#*=}
      [ -n "$file" ] && cat "$file"
    done
  } >"$out"
}

# ---- dictionaries ----

# dict OUT ENG CHI REMARK [ENG CHI REMARK]...: a dictionary text file with these records in the
# order given (printf escapes allowed in the texts).
dict() {
  local out=$1
  shift
  {
    printf 'Test dictionary\r\n\r\n\r\n'
    local i=0
    while [ $# -ge 3 ]; do
      printf '\r\nzelkt_res_No.%08d\r\nzelkt_res_ENG_Start\r\n' "$i"
      printf "$1"
      printf '\r\nzelkt_res_ENG_End\r\nzelkt_res_CHI_Start\r\n'
      printf "$2"
      printf '\r\nzelkt_res_CHI_End\r\nzelkt_res_Remark00_Start\r\n'
      printf "$3"
      printf '\r\nzelkt_res_Remark00_End\r\n'
      shift 3
      i=$((i + 1))
    done
    printf '\r\n\r\n\r\nzelkt_res_All_End\r\n'
  } >"$out"
}

# The sample most cases use: a patch-variant package with two movies, a data entry, an empty
# entry, and a replacement file for the data entry.
#   KEYS1: keys of movie 1 (3 lines); KEYS2: keys of movie 2 (2 lines)
sample() {
  movie m1 "0:2500:Long ago." "2500:3000:Then the storm came." "5500:2000:We must go."
  movie m2 "0:4000:It is over." "4000:1500:Thank you."
  printf 'original data entry' >data
  mapfile -t KEYS1 <m1.keys
  mapfile -t KEYS2 <m2.keys
  package game.pc_rpkg patch 0x0123456789ABCDEF=m1 0xDEADBEEF=data 0x1111222233334444= \
    0x9999AAAABBBBCCCC=m2
  mkdir -p files
  printf 'translated data entry' >files/00000000DEADBEEFh
}
