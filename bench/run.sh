#!/usr/bin/env bash
# The benchmark suite: the whole patch call (rpkg host) on generated packages beside its floor,
# the same job done by plain tools (cp to a temporary file, then mv over the package), in
# alternating runs on the same files; then the in-memory benchmarks.
#
#   bash bench/run.sh BUILD_DIR [RUNS]
# Environment: RPKG_BENCH_DIRS (default "/dev/shm/rpkg-bench BUILD_DIR/bench-disk"),
#              RPKG_BENCH_SCENARIOS (default "mixed tiny movie").
set -euo pipefail
build=$(realpath "${1:-build-bench}")
runs=${2:-5}
rpkg=$build/rpkg
gen=$build/bench/rpkg_bench_gen
scenarios=${RPKG_BENCH_SCENARIOS:-mixed tiny movie}
dirs=${RPKG_BENCH_DIRS:-/dev/shm/rpkg-bench $build/bench-disk}
results=$build/bench-results.md

median() { sort -g | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

{
  echo "Machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo), $(uname -sr), $(date -u +%Y-%m-%d)"
  echo
  echo "| scenario | where | rpkg host (median s) | floor cp+mv (median s) | ratio | peak RSS | RSS bound |"
  echo "|---|---|---|---|---|---|---|"
} > "$results"

for where in $dirs; do
  for s in $scenarios; do
    work=$where/$s
    rm -rf "$work"; mkdir -p "$work"
    info=$("$gen" "$s" "$work")
    largest=$(echo "$info" | sed -n 's/.*largest \([0-9]*\) bytes.*/\1/p')
    mv "$work/package" "$work/pristine"
    dictsize=$(stat -c %s "$work/dict.txt")
    host_times=(); floor_times=(); peak=0
    for ((i = 0; i < runs; i++)); do
      cp "$work/pristine" "$work/package"; cp "$work/dict.txt" "$work/dict.work"; sync
      /usr/bin/time -f "%e %M" -o "$work/time" "$rpkg" host plain "$work/package" \
        "$work/replacements" "$work/package.tmp" "$work/dict.work" > /dev/null
      read -r t rss < "$work/time"; host_times+=("$t"); (( rss > peak )) && peak=$rss
      cp "$work/pristine" "$work/package"; sync
      /usr/bin/time -f "%e" -o "$work/time" sh -c \
        "cp '$work/package' '$work/package.tmp' && mv '$work/package.tmp' '$work/package'"
      floor_times+=("$(cat "$work/time")")
    done
    h=$(printf '%s\n' "${host_times[@]}" | median)
    f=$(printf '%s\n' "${floor_times[@]}" | median)
    ratio=$(awk -v h="$h" -v f="$f" 'BEGIN { if (f > 0) printf "%.2f", h / f; else print "n/a" }')
    bound=$(( (2 * largest + 2 * dictsize) / 1024 + 32768 ))
    echo "| $s ($info) | $where | $h | $f | $ratio | $((peak / 1024)) MiB | $((bound / 1024)) MiB |" >> "$results"
    rm -rf "$work"
  done
done

echo >> "$results"
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "### $(basename "$b")" >> "$results"
  echo '```' >> "$results"
  "$b" --benchmark_min_time=0.2 --benchmark_color=false 2>/dev/null | grep -v '^\*\*\*' >> "$results" || true
  echo '```' >> "$results"
done
cat "$results"
