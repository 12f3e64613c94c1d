#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a bounded time, one after the other, each on a
# working copy of its corpus inside the build folder, BUILD_DIR/fuzz-work/<name>, kept from run
# to run (remove it to start from the seeds again). The checked-in corpus only gains the inputs
# that crash: they are written to fuzz/corpus/<name>/ with the prefix "crash-", so the replay
# tests keep them. Prints the executions and the coverage (cov, ft) each reached.
#
#   bash fuzz/run.sh BUILD_DIR
# Environment: FUZZ_SECONDS   seconds per target (default 60)
#              FUZZ_TARGETS   names to run, e.g. "matcher patch_call" (default: every target)
#              FUZZ_ARGS      more libFuzzer options for every target
#              FUZZ_TMPDIR    where the targets put their files (default /dev/shm when writable)
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath "${1:-build-fuzz}")
seconds=${FUZZ_SECONDS:-60}
work=$build/fuzz-work

names=()
if [[ -n "${FUZZ_TARGETS:-}" ]]; then
  read -r -a names <<< "$FUZZ_TARGETS"
else
  for src in "$root"/fuzz/*_fuzz.cpp; do
    n=$(basename "$src" .cpp)
    names+=("${n%_fuzz}")
  done
fi

tmpbase=${FUZZ_TMPDIR:-/dev/shm}
[[ -d "$tmpbase" && -w "$tmpbase" ]] || tmpbase=${TMPDIR:-/tmp}
scratch=$(mktemp -d "$tmpbase/rpkg-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

summary=()
failed=0
for name in "${names[@]}"; do
  bin=$build/fuzz/${name}_fuzz
  if [[ ! -x "$bin" ]]; then
    echo "fuzz: $bin is missing (build the fuzz preset first)" >&2
    failed=1
    summary+=("$(printf '%-14s %12s %8s %8s %8s  %s' "$name" - - - - "missing")")
    continue
  fi
  # The working corpus keeps what earlier runs found; the checked-in files join it each time.
  corpus=$work/$name
  mkdir -p "$corpus"
  cp -n "$root/fuzz/corpus/$name/"* "$corpus/" 2>/dev/null || true
  log=$work/$name.log
  echo "fuzz: $name for ${seconds}s (log $log)"
  # Each target keeps its files in a folder of its own under the scratch folder.
  mkdir -p "$scratch/$name"
  # shellcheck disable=SC2086
  TMPDIR=$scratch/$name "$bin" "$corpus" \
    -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$root/fuzz/corpus/$name/crash-" ${FUZZ_ARGS:-} > "$log" 2>&1
  status=$?
  # The last status line carries the coverage; the final statistics the executions.
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<< "$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<< "$last")
  execs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | tail -n 1)
  [[ -n "$execs" ]] || execs=$(sed -n 's/^#\([0-9]*\).*/\1/p' <<< "$last")
  units=$(find "$corpus" -type f | wc -l)
  if [[ $status -eq 0 ]]; then
    result=ok
  else
    failed=1
    result="FAILED (exit $status): $(grep -m1 -E 'ERROR: |==[0-9]+==|deadly signal|: [a-z].*$' "$log" | head -c 160)"
    grep -E 'Test unit written to' "$log" | sed 's/^/  /'
  fi
  summary+=("$(printf '%-14s %12s %8s %8s %8s  %s' "$name" "${execs:--}" "${cov:--}" "${ft:--}" "$units" "$result")")
done

echo
printf '%-14s %12s %8s %8s %8s  %s\n' target executions cov ft corpus result
printf '%s\n' "${summary[@]}"
exit $failed
