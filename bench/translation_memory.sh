#!/usr/bin/env bash
# The memory a translation's read and check take: rpkg dict check on generated CSV files of
# 1 million and 10 million tiny rows (a key and a one-letter translation each), the shape of
# file that costs the most memory per byte. The 10 million rows make a dictionary text past the
# 200,000,000 bytes a dictionary may hold, so that file is to be refused, and is held, like the
# one that passes, to a peak resident memory of 2 x the file plus 32 MiB. One uncounted run
# first, then RUNS; the median time and the largest peak go to stdout and to a section appended
# to BUILD_DIR/bench-results.md (bench/run.sh writes it; this script also runs on its own).
#
#   bash bench/translation_memory.sh BUILD_DIR [RUNS]
# Environment: RPKG_BENCH_MEMORY_DIR (default /dev/shm/rpkg-bench-memory).
#
# Exits 1 when a tool is missing or a run ends other than expected (1 million rows checked,
# 10 million refused for their size); an OVER is reported, not an exit status, as in bench/run.sh.
set -euo pipefail

build=$(realpath "${1:-build-bench}")
runs=${2:-3}
rpkg=$build/rpkg
dir=${RPKG_BENCH_MEMORY_DIR:-/dev/shm/rpkg-bench-memory}
results=$build/bench-results.md
slack_kib=$((32 * 1024))

for tool in "$rpkg" /usr/bin/time; do
  [ -x "$tool" ] || { echo "memory bench: $tool is missing" >&2; exit 1; }
done
mkdir -p "$dir"
trap 'rm -rf "$dir"' EXIT

median() { sort -g | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }
mib() { echo "$(( ($1 + 1023) / 1024 )) MiB"; }

rows_lines=()
failures=0
for rows in 1000000 10000000; do
  csv=$dir/tiny-$rows.csv
  LC_ALL=C awk -v n="$rows" 'BEGIN {
    printf "key,translation\r\n"
    for (i = 0; i < n; i++) printf "k%d,t\r\n", i
  }' >"$csv"
  file_kib=$(( $(stat -c %s "$csv") / 1024 ))
  limit_kib=$((2 * file_kib + slack_kib))
  times=(); peak=0; state=""
  for ((i = 0; i <= runs; i++)); do
    code=0
    /usr/bin/time -f '%e %M' -o "$dir/time" "$rpkg" dict check "$csv" >"$dir/out" 2>"$dir/err" || code=$?
    if [ "$rows" = 1000000 ]; then
      ok=$([ "$code" = 0 ] && grep -q ": $rows records" "$dir/out" && echo yes || echo no)
    else
      ok=$([ "$code" = 1 ] && grep -q "bytes a dictionary may hold" "$dir/err" && echo yes || echo no)
    fi
    if [ "$ok" != yes ]; then
      state="failed (exit $code)"
      echo "memory bench: rpkg dict check on $rows rows ended other than expected (exit $code):" >&2
      tail -n 3 "$dir/err" | sed 's/^/    /' >&2
      failures=$((failures + 1)); break
    fi
    [ "$i" = 0 ] && continue  # the uncounted run
    # time puts "Command exited with non-zero status N" first for a refusal.
    read -r t rss < <(tail -n 1 "$dir/time")
    times+=("$t"); (( rss > peak )) && peak=$rss || true
  done
  if [ -z "$state" ]; then
    t=$(printf '%s\n' "${times[@]}" | median)
    verdict=$([ "$peak" -le "$limit_kib" ] && echo PASS || echo OVER)
    what=$([ "$rows" = 1000000 ] && echo "checked" || echo "refused for its size")
    rows_lines+=("| dict check, CSV of $rows tiny rows ($(mib "$file_kib")), $what | $t s (median of ${#times[@]}) | $(mib "$peak") | peak RSS <= 2 x file + 32 MiB = $(mib "$limit_kib") | $verdict |")
  else
    rows_lines+=("| dict check, CSV of $rows tiny rows | $state | n/a | peak RSS <= 2 x file + 32 MiB | n/a |")
  fi
  rm -f "$csv"
done

section=$(
  echo "### translation memory ($dir, $(stat -f -c %T "$dir"))"
  echo
  echo "| case | time | peak RSS | target | |"
  echo "|---|---|---|---|---|"
  printf '%s\n' "${rows_lines[@]}"
  echo
)
echo "$section"
[ -e "$results" ] && echo "$section" >>"$results"
[ "$failures" = 0 ]
