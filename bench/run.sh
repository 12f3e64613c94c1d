#!/usr/bin/env bash
# The benchmark suite. On each generated package (bench/generate_packages.cpp), in alternating
# runs on the same files:
#   - the whole patch call (rpkg host) beside its floor, the same job done by plain tools: cp to
#     a temporary file, then mv over the package; and the durable floor, which like the call
#     makes the copy reach the disk before the rename and the rename before it returns (cp,
#     sync of the copy, mv, sync of the folder). The call is held to the plain floor on tmpfs,
#     where a sync does nothing, and to the durable one elsewhere;
#   - rpkg patch --backup, rpkg patch --dry-run and rpkg keys;
# each with its peak resident memory. Each scenario begins with one round that is not counted:
# on a virtual machine, memory the guest has not used yet, or has handed back to the hypervisor,
# costs far more at its first touch, and a fresh machine's first rounds would measure that; and
# every timed command starts right after as much memory as it may take was touched and freed
# again (warm_memory). Then
# rpkg dict check on a dictionary whose records all share one key, the in-memory benchmarks, and
# the memory of rpkg dict check on CSV files of millions of tiny rows (bench/translation_memory.sh).
# A ratio of two commands is the median of the rounds' own ratios, each of two runs made seconds
# apart. The results go to BUILD_DIR/bench-results.md with every target marked PASS or OVER.
#
#   bash bench/run.sh BUILD_DIR [RUNS]
# Environment: RPKG_BENCH_DIRS (default "/dev/shm/rpkg-bench BUILD_DIR/bench-disk"),
#              RPKG_BENCH_SCENARIOS (default "mixed tiny movie"),
#              RPKG_BENCH_CHECK_TIMEOUT (seconds for one dict check run, default 120).
#
# A command that fails is reported on stderr and in the results, the other measurements go on,
# and the script exits 1 at the end. Expected refusals are not failures: rpkg keys on a package
# without movies ("nothing to translate") is n/a, and dict check exits 1 when it finds problems.
set -euo pipefail
trap 'echo "bench: line $LINENO: \"$BASH_COMMAND\" failed" >&2' ERR

build=$(realpath "${1:-build-bench}")
runs=${2:-5}
rpkg=$build/rpkg
gen=$build/bench/rpkg_bench_gen
scenarios=${RPKG_BENCH_SCENARIOS:-mixed tiny movie}
dirs=${RPKG_BENCH_DIRS:-/dev/shm/rpkg-bench $build/bench-disk}
check_timeout=${RPKG_BENCH_CHECK_TIMEOUT:-120}
results=$build/bench-results.md
failures=0

for tool in "$rpkg" "$gen" /usr/bin/time; do
  [ -x "$tool" ] || { echo "bench: $tool is missing (build the bench preset first)" >&2; exit 1; }
done

median() { sort -g | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }
# paired A_TIMES B_TIMES: the median of the rounds' ratios a_i / b_i to two places, the times
# of one round side by side; n/a when the lists are not of one length (a run failed) or empty.
# Each round's two commands ran a few seconds apart, so a drift of the machine's speed over the
# suite (it is shared, and its speed moves by a third within an hour) weighs on both alike.
paired() {
  local r
  r=$(awk -v a="$1" -v b="$2" 'BEGIN {
    n = split(a, x, " "); m = split(b, y, " ")
    if (n == 0 || n != m) exit 1
    for (i = 1; i <= n; i++) { if (y[i] + 0 == 0) exit 1; print x[i] / y[i] } }') || { echo n/a; return; }
  printf '%s\n' "$r" | median | awk '{ printf "%.2f", $1 }'
}
# PASS when value <= limit, OVER when above, n/a when the value is not a number.
verdict() {
  awk -v v="$1" -v l="$2" 'BEGIN { if (v !~ /^[0-9.]+$/) print "n/a"; else print (v + 0 <= l + 0) ? "PASS" : "OVER" }'
}
# detail RATIO A B: "RATIO (medians A s / B s)", or RATIO with the medians that are missing.
detail() {
  if [ "$1" != n/a ]; then echo "$1 (medians $2 s / $3 s)"; return; fi
  local why=""
  [[ $2 =~ ^[0-9.]+$ || $2 == n/a ]] || why="$2"
  [[ $3 =~ ^[0-9.]+$ || $3 == n/a ]] || why="${why:+$why; }$3"
  echo "n/a${why:+ ($why)}"
}
mib() { [[ $1 =~ ^[0-9]+$ ]] && echo "$(( ($1 + 1023) / 1024 )) MiB" || echo "$1"; }

# warm_memory: makes the free memory the next command will take warm. This machine is a
# virtual one that hands memory freed for a few seconds back to its hypervisor, and taking it
# back costs several times what the same work costs in memory the guest holds: a run that got
# such memory took up to three times as long as the same run just before it, floor and call
# alike. So every timed command starts right after warm_bytes have been written to a file in
# /dev/shm and freed again, which leaves that much memory held and free.
warm_bytes=$((1 << 30))
warm_memory() {
  head -c "$warm_bytes" /dev/zero > /dev/shm/rpkg-bench-warm
  rm -f /dev/shm/rpkg-bench-warm
}

# timed DIR COMMAND...: runs the command under /usr/bin/time with its output in DIR/out and
# DIR/err; sets T (seconds, from the shell's clock to the microsecond: time's own figure has
# two decimals, 8 % of a call of 0.13 s), RSS (KiB) and STATUS.
timed() {
  local dir=$1; shift
  STATUS=0
  warm_memory
  local start=$EPOCHREALTIME
  /usr/bin/time -f "%M" -o "$dir/time" "$@" > "$dir/out" 2> "$dir/err" || STATUS=$?
  local end=$EPOCHREALTIME
  T=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
  # A non-zero exit puts a "Command exited with ..." line before the figure.
  RSS=$(tail -n 1 "$dir/time")
}

# report_failure WHAT DIR: the failed command on stderr with the end of its output.
report_failure() {
  failures=$((failures + 1))
  {
    echo "bench: $1 failed (exit $STATUS); the end of its output:"
    tail -n 5 "$2/out" "$2/err" 2>/dev/null | sed 's/^/    /'
  } >&2
}

# One measurement's runs: name, times, largest peak RSS, and its state once a run fails or is
# refused (then the remaining runs are skipped).
declare -A times peak state
reset_measures() {
  for m in host floor durable patch dryrun keys; do times[$m]=""; peak[$m]=0; state[$m]=""; done
}
record() {  # record MEASURE: the last run's figures, unless the round is the uncounted one
  [ "$counted" = yes ] || return 0
  times[$1]+="$T "
  if (( RSS > ${peak[$1]} )); then peak[$1]=$RSS; fi
}
summary() {  # summary MEASURE: the median, or why there is none
  if [ -n "${state[$1]}" ]; then echo "${state[$1]}"; return; fi
  printf '%s\n' ${times[$1]} | median
}
# pair A B: the paired ratio of two measures of this scenario, or n/a when either has no runs.
pair() {
  if [ -n "${state[$1]}" ] || [ -n "${state[$2]}" ]; then echo n/a; return; fi
  paired "${times[$1]}" "${times[$2]}"
}
rss_of() { if [ -n "${state[$1]}" ]; then echo "n/a"; else mib "${peak[$1]}"; fi; }

# row MEASURED VALUE TARGET VERDICT: a line of the targets table for the scenario $s in $where.
row() { echo "| $s | $where | $1 | $2 | $3 | $4 |" >> "$targets"; }

measures=$build/bench-measures.md
targets=$build/bench-targets.md
{
  echo "| scenario | where | floor cp+mv | durable floor | rpkg host | host / floor | host / durable | rpkg patch --backup | rpkg patch --dry-run | rpkg keys | peak RSS host | patch | dry run | keys | template |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
} > "$measures"
{
  echo "| scenario | where | measured | value | target | |"
  echo "|---|---|---|---|---|---|"
} > "$targets"

for where in $dirs; do
  for s in $scenarios; do
    work=$where/$s
    rm -rf "$work"; mkdir -p "$work"
    info=$("$gen" "$s" "$work")
    largest=$(echo "$info" | sed -n 's/.*largest \([0-9]*\) bytes.*/\1/p')
    mv "$work/package" "$work/pristine"
    # What a timed command may take, with room to spare: the rebuilt package, the package it
    # replaces and the copy it is made from (each in the page cache), and the process's own
    # memory. With only the rebuilt package and 512 MiB warmed, runs on this machine alternated
    # between fast ones and ones 0.15 to 0.3 s slower, the extra time all in the kernel's
    # preparing of fresh pages, floor and call alike; with this much the alternation was gone
    # from most rounds.
    warm_bytes=$(( 3 * $(stat -c %s "$work/pristine") + (1 << 30) ))
    dictsize=$(stat -c %s "$work/dict.txt")
    # rpkg patch refuses a dictionary without records: a scenario without movies has one, and
    # patches without --dict (rpkg host takes it as no translation).
    dict_args=(--dict "$work/dict.txt"); dict_note=""
    if ! grep -q "zelkt_res_No\." "$work/dict.txt"; then dict_args=(); dict_note=", rpkg patch without --dict"; fi
    reset_measures
    host_sum=""; patch_same=""; template=0
    for ((i = -1; i < runs; i++)); do
      counted=$( ((i >= 0)) && echo yes || echo no )
      # rpkg host deletes its dictionary file: it gets a copy.
      cp "$work/pristine" "$work/package"; cp "$work/dict.txt" "$work/dict.work"; sync
      timed "$work" "$rpkg" host plain "$work/package" "$work/replacements" "$work/package.tmp" \
        "$work/dict.work"
      if [ "$STATUS" = 0 ]; then
        record host
        [ -n "$host_sum" ] || host_sum=$(cksum < "$work/package")
      elif [ -z "${state[host]}" ]; then
        state[host]="failed (exit $STATUS)"; report_failure "rpkg host ($s, $where)" "$work"
      fi
      # It also removes the replacement folder when that is empty.
      rm -f "$work/package.tmp" "$work/dict.work"; mkdir -p "$work/replacements"

      # The floor leaves the package as it was: the dry run and keys read it next.
      cp "$work/pristine" "$work/package"; sync
      timed "$work" sh -c "cp '$work/package' '$work/package.tmp' && mv '$work/package.tmp' '$work/package'"
      if [ "$STATUS" = 0 ]; then
        record floor
      else
        [ -n "${state[floor]}" ] || state[floor]="failed (exit $STATUS)"
        report_failure "the floor, cp + mv ($s, $where)" "$work"; cp "$work/pristine" "$work/package"
      fi
      sync

      # The durable floor: the copy is on the disk before the rename replaces the package, and
      # the rename before the job ends, as the call makes sure of both.
      cp "$work/pristine" "$work/package"; sync
      timed "$work" sh -c "cp '$work/package' '$work/package.tmp' && sync '$work/package.tmp' && mv '$work/package.tmp' '$work/package' && sync '$work'"
      if [ "$STATUS" = 0 ]; then
        record durable
      else
        [ -n "${state[durable]}" ] || state[durable]="failed (exit $STATUS)"
        report_failure "the durable floor, cp + sync + mv + sync ($s, $where)" "$work"; cp "$work/pristine" "$work/package"
      fi
      sync

      if [ -z "${state[dryrun]}" ]; then
        timed "$work" "$rpkg" patch "$work/package" "${dict_args[@]}" \
          --replacements "$work/replacements" --dry-run --progress never
        if [ "$STATUS" = 0 ]; then
          record dryrun
        else
          state[dryrun]="failed (exit $STATUS)"; report_failure "rpkg patch --dry-run ($s, $where)" "$work"
        fi
      fi

      if [ -z "${state[keys]}" ]; then
        timed "$work" "$rpkg" keys "$work/package" -o "$work/template.txt" --force
        if [ "$STATUS" = 0 ]; then
          record keys
          template=$(stat -c %s "$work/template.txt")
        elif [ "$STATUS" = 1 ] && grep -q "nothing to translate" "$work/err"; then
          state[keys]="n/a"  # no movies in this package
        else
          state[keys]="failed (exit $STATUS)"; report_failure "rpkg keys ($s, $where)" "$work"
        fi
      fi
      rm -f "$work/template.txt"

      if [ -z "${state[patch]}" ]; then
        # From the same state as rpkg host, a package just copied from the pristine one: which
        # memory a write gets (lately freed, or handed back to the hypervisor) weighs more than
        # the command on a virtual machine.
        rm -f "$work/package.bak"; cp "$work/pristine" "$work/package"; sync
        timed "$work" "$rpkg" patch "$work/package" "${dict_args[@]}" \
          --replacements "$work/replacements" --backup --progress never
        if [ "$STATUS" = 0 ]; then
          record patch
          if [ -z "$patch_same" ] && [ -n "$host_sum" ]; then
            [ "$(cksum < "$work/package")" = "$host_sum" ] && patch_same=yes || patch_same=no
          fi
        else
          state[patch]="failed (exit $STATUS)"; report_failure "rpkg patch --backup ($s, $where)" "$work"
        fi
        rm -f "$work/package.bak" "$work"/package.rpkg-*
      fi
    done

    h=$(summary host); f=$(summary floor); p=$(summary patch); d=$(summary dryrun); k=$(summary keys)
    df=$(summary durable)
    label="$s ($info$dict_note)"
    echo "| $label | $where | $f | $df | $h | $(pair host floor) | $(pair host durable) | $p | $d | $k | $(rss_of host) | $(rss_of patch) | $(rss_of dryrun) | $(rss_of keys) | $( [ "$template" -gt 0 ] && mib $(( (template + 1023) / 1024 )) || echo n/a) |" >> "$measures"

    # Bounds in KiB.
    bound=$(( (2 * largest + 2 * dictsize) / 1024 + 32768 ))
    keys_bound=$(( 65536 + 2 * template / 1024 ))
    host_rss=$( [ -z "${state[host]}" ] && echo "${peak[host]}" || echo n/a)
    patch_rss=$( [ -z "${state[patch]}" ] && echo "${peak[patch]}" || echo n/a)
    keys_rss=$( [ -z "${state[keys]}" ] && echo "${peak[keys]}" || echo n/a)
    # The call against its floor: the plain one on tmpfs, the durable one where a sync writes.
    if [ "$(stat -f -c %T "$where")" = tmpfs ]; then
      hr=$(pair host floor); hf="$f"; floor_name="floor cp + mv"
    else
      hr=$(pair host durable); hf="$df"; floor_name="durable floor"
    fi
    row "rpkg host time / $floor_name" "$(detail "$hr" "$h" "$hf")" "<= 1.15" "$(verdict "$hr" 1.15)"
    if [ "$s" = mixed ]; then
      row "rpkg host time / $floor_name (stretch)" "$(detail "$hr" "$h" "$hf")" "<= 1.05" "$(verdict "$hr" 1.05)"
    fi
    row "rpkg host peak RSS" "$(mib "$host_rss")" "<= $(mib "$bound") (2 x largest entry + 2 x dictionary + 32 MiB)" "$(verdict "$host_rss" "$bound")"
    pr=$(pair patch host)
    row "rpkg patch time / rpkg host time" "$(detail "$pr" "$p" "$h")" "<= 1.15" "$(verdict "$pr" 1.15)"
    row "rpkg patch peak RSS" "$(mib "$patch_rss")" "<= $(mib "$bound") (2 x largest entry + 2 x dictionary + 32 MiB)" "$(verdict "$patch_rss" "$bound")"
    if [ -n "$patch_same" ]; then
      row "rpkg patch output the same bytes as rpkg host's" "$patch_same" "yes" "$( [ "$patch_same" = yes ] && echo PASS || echo DIFFERS)"
    fi
    dr=$(pair dryrun host)
    row "dry run time / rpkg host time" "$(detail "$dr" "$d" "$h")" "<= 0.5" "$(verdict "$dr" 0.5)"
    kr=$(pair keys floor)
    row "rpkg keys time / floor" "$(detail "$kr" "$k" "$f")" "<= 1.5" "$(verdict "$kr" 1.5)"
    if [ "$template" -gt 0 ]; then keys_limit="<= $(mib "$keys_bound") (64 MiB + 2 x template)"; else keys_limit="<= 64 MiB + 2 x template"; fi
    row "rpkg keys peak RSS" "$(mib "$keys_rss")" "$keys_limit" "$(verdict "$keys_rss" "$keys_bound")"
    rm -rf "$work"
  done
done

# rpkg dict check on 300,000 records that all share one key (every record a duplicate of the
# first), in the first folder; a run that passes the timeout is recorded as such.
check_dir=${dirs%% *}/dict-check
rm -rf "$check_dir"; mkdir -p "$check_dir"
check_records=300000
LC_ALL=C awk -v n="$check_records" 'BEGIN {
  key = "base=00001C20h,00000001:00001800h,00000000h,2F3A9C11h,00007530h,00000000h,00000000h,lng=00000000h,000003E8h,00000000h,00000DACh"
  printf "Benchmark dictionary, one key\r\n\r\n\r\n"
  for (i = 0; i < n; i++) {
    printf "\r\nzelkt_res_No.%08d\r\nzelkt_res_ENG_Start\r\n%s\r\nzelkt_res_ENG_End\r\n", i, key
    printf "zelkt_res_CHI_Start\r\n\262\342\312\324 %d\r\nzelkt_res_CHI_End\r\n", i
    printf "zelkt_res_Remark00_Start\r\nrecord %d\r\nzelkt_res_Remark00_End\r\n", i
  }
  printf "\r\n\r\n\r\nzelkt_res_All_End\r\n"
}' > "$check_dir/dict.txt"
check_times=(); check_peak=0; check_state=""
for ((i = 0; i < runs; i++)); do
  timed "$check_dir" timeout "$check_timeout" "$rpkg" dict check "$check_dir/dict.txt"
  case $STATUS in
    0 | 1)
      # Exit 1 is the duplicates found; a dictionary that did not parse would measure nothing.
      if ! head -n 1 "$check_dir/out" | grep -q ": $check_records records"; then
        check_state="failed (the dictionary did not parse)"
        report_failure "rpkg dict check (one key)" "$check_dir"; break
      fi
      check_times+=("$T"); (( RSS > check_peak )) && check_peak=$RSS || true ;;
    124) check_state="timeout (over $check_timeout s)"; break ;;
    *) check_state="failed (exit $STATUS)"; report_failure "rpkg dict check (one key)" "$check_dir"; break ;;
  esac
done
if [ -z "$check_state" ]; then
  c=$(printf '%s\n' "${check_times[@]}" | median)
  check_row="| dict check, $check_records records sharing one key ($(mib $(( $(stat -c %s "$check_dir/dict.txt") / 1024 )))) | ${dirs%% *} | $c s (median of ${#check_times[@]}) | $(mib "$check_peak") |"
else
  check_row="| dict check, $check_records records sharing one key | ${dirs%% *} | $check_state | n/a |"
fi
rm -rf "$check_dir"

{
  echo "Machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo), $(uname -sr), $(date -u +%Y-%m-%d)"
  echo
  echo "Medians of $runs runs in seconds, runs alternating on the same package; a ratio is the median of the $runs rounds' own ratios (the two commands of a round ran seconds apart); peak RSS the largest of the runs."
  echo
  cat "$measures"
  echo
  cat "$targets"
  echo
  echo "| case | where | time | peak RSS |"
  echo "|---|---|---|---|"
  echo "$check_row"
  echo
} > "$results"
rm -f "$measures" "$targets"

for b in "$build"/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "### $(basename "$b")" >> "$results"
  echo '```' >> "$results"
  STATUS=0
  "$b" --benchmark_min_time=0.2 --benchmark_color=false > "$build/bench-out" 2> "$build/bench-err" || STATUS=$?
  grep -v '^\*\*\*' "$build/bench-out" >> "$results" || true
  echo '```' >> "$results"
  if [ "$STATUS" != 0 ]; then
    failures=$((failures + 1))
    echo "bench: $(basename "$b") failed (exit $STATUS):" >&2
    tail -n 5 "$build/bench-err" | sed 's/^/    /' >&2
    echo "$(basename "$b") failed (exit $STATUS)" >> "$results"
  fi
  rm -f "$build/bench-out" "$build/bench-err"
done
# The batched subtitle lookups against single ones once more, in repetitions that alternate
# between the two, so that the difference can be told from the noise.
if [ -x "$build/bench/movie_bench" ]; then
  echo "### movie_bench: batched against single lookups, 10 repetitions interleaved" >> "$results"
  echo '```' >> "$results"
  STATUS=0
  "$build/bench/movie_bench" --benchmark_filter='BM_Lookup' --benchmark_min_time=0.5 \
    --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_color=false \
    > "$build/bench-out" 2> "$build/bench-err" || STATUS=$?
  grep -e '^BM_' -e '^Benchmark' "$build/bench-out" >> "$results" || true
  echo '```' >> "$results"
  if [ "$STATUS" != 0 ]; then
    failures=$((failures + 1))
    echo "bench: movie_bench (lookups) failed (exit $STATUS):" >&2
    tail -n 5 "$build/bench-err" | sed 's/^/    /' >&2
    echo "movie_bench (lookups) failed (exit $STATUS)" >> "$results"
  fi
  rm -f "$build/bench-out" "$build/bench-err"
fi

# The memory of a translation's read and check, in a section of its own.
if ! bash "$(dirname "${BASH_SOURCE[0]}")/translation_memory.sh" "$build" >/dev/null; then
  failures=$((failures + 1))
  echo "bench: translation_memory.sh failed (reported above)" >&2
fi

cat "$results"
if [ "$failures" -gt 0 ]; then
  echo "bench: $failures commands failed (reported above and in $results)" >&2
  exit 1
fi
