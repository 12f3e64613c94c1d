#!/usr/bin/env bash
# The digest rpkg install and rpkg pack take of a package (SHA-256, read in large blocks), timed
# beside `openssl dgst -sha256` on the same 1 GiB file on tmpfs, so that the disk has no say: a
# package is gigabytes and install hashes it before it changes anything, so rpkg's digest is
# held to 1.5 x the time of openssl's. Both digests must agree. Runs alternate (the order swaps
# every round), one uncounted round first, then the medians of RUNS; the line goes to stdout and
# a section is appended to BUILD_DIR/bench-results.md (after bench/run.sh has written it).
#
#   bash bench/digest.sh BUILD_DIR [RUNS]
# Environment: RPKG_BENCH_DIGEST_DIR (default /dev/shm/rpkg-bench-digest),
#              RPKG_BENCH_DIGEST_MIB (the file's size, default 1024).
#
# Exits 1 when a tool is missing, a run fails or the digests differ; an OVER is reported, not an
# exit status, as in bench/run.sh.
set -euo pipefail

build=$(realpath "${1:-build-bench}")
runs=${2:-5}
digest=$build/bench/rpkg_bench_digest
dir=${RPKG_BENCH_DIGEST_DIR:-/dev/shm/rpkg-bench-digest}
mib=${RPKG_BENCH_DIGEST_MIB:-1024}
results=$build/bench-results.md
limit=1.5

for tool in "$digest" /usr/bin/time "$(command -v openssl || echo openssl)"; do
  [ -x "$tool" ] || { echo "digest bench: $tool is missing (make bench builds and installs it)" >&2; exit 1; }
done

mkdir -p "$dir"
file=$dir/package
trap 'rm -rf "$dir"' EXIT
head -c "$((mib * 1024 * 1024))" /dev/urandom >"$file"
where="$dir ($(stat -f -c %T "$dir"))"

median() { sort -g | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

# timed NAME COMMAND...: runs it with its output in $dir/NAME.out; WALL and CPU (user + system)
# in seconds. The processor time shows what the wall time means on a busy machine.
timed() {
  local name=$1
  shift
  /usr/bin/time -f '%e %U %S' -o "$dir/$name.time" "$@" >"$dir/$name.out" ||
    { echo "digest bench: $* failed" >&2; exit 1; }
  read -r WALL CPU < <(awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$dir/$name.time")
}

declare -A wall cpu
for ((round = 0; round <= runs; round++)); do
  for tool in $( ((round % 2)) && echo "openssl rpkg" || echo "rpkg openssl"); do
    if [ "$tool" = rpkg ]; then
      timed rpkg "$digest" "$file"
    else
      timed openssl openssl dgst -sha256 -r "$file"
    fi
    ((round == 0)) && continue
    wall[$tool]+="$WALL "
    cpu[$tool]+="$CPU "
  done
done

ours=$(cut -c1-64 "$dir/rpkg.out")
theirs=$(cut -c1-64 "$dir/openssl.out")
if [ "$ours" != "$theirs" ]; then
  echo "digest bench: rpkg's digest $ours differs from openssl's $theirs" >&2
  exit 1
fi

med() { printf '%s\n' $1 | median; }
r=$(med "${wall[rpkg]}")
o=$(med "${wall[openssl]}")
ratio=$(awk -v r="$r" -v o="$o" 'BEGIN { printf "%.2f", r / o }')
verdict=$(awk -v v="$ratio" -v l="$limit" 'BEGIN { print (v + 0 <= l + 0) ? "PASS" : "OVER" }')

echo "SHA-256 of $mib MiB on $where: rpkg $r s, openssl dgst -sha256 $o s (medians of $runs; processor $(med "${cpu[rpkg]}") s and $(med "${cpu[openssl]}") s), ratio $ratio (limit $limit): $verdict"
{
  echo
  echo "### SHA-256 of a package: rpkg's digest beside openssl dgst"
  echo
  echo "$mib MiB of random bytes in $where; medians of $runs runs in seconds, alternating, after one uncounted round."
  echo
  echo "| digest | time | processor time (user + system) |"
  echo "|---|---|---|"
  echo "| rpkg (DigestFile, as install and pack take it) | $r s | $(med "${cpu[rpkg]}") s |"
  echo "| openssl dgst -sha256 | $o s | $(med "${cpu[openssl]}") s |"
  echo
  echo "| target | value | limit | result |"
  echo "|---|---|---|---|"
  echo "| rpkg's digest / openssl dgst -sha256 | $ratio | $limit | $verdict |"
} >>"$results"
