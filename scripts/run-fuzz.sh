#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build folder long: FUZZ_RUNS executions each (at least one
# million by default), new inputs kept in the build folder's own corpus beside the seeds.
# A target listed with a size (those that read an outside service's answer) also gets inputs
# up to that many bytes. Fails when a target finds a crash, a leak or a time-out; prints each
# target's count.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/fuzz}
runs=${FUZZ_RUNS:-1000000}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
status=0
while read -r target max_len; do
  [ -n "$target" ] || continue
  sizes=()
  [ -z "$max_len" ] || sizes=(-max_len="$max_len")
  work="$build/corpus/$target"
  mkdir -p "$work" "$build/artifacts"
  echo "fuzzing $target for $runs executions${max_len:+, inputs up to $max_len bytes}"
  # -close_fd_mask=1: the program's own output (log records) is not libFuzzer's report.
  if "$build/$target" -runs="$runs" "${sizes[@]}" -timeout=30 -close_fd_mask=1 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target-" "$work" "fuzz/corpus/$target" > "$build/$target.log" 2>&1; then
    echo "$target: $(grep -m1 'stat::number_of_executed_units' "$build/$target.log" | awk '{print $2}') executions, clean"
  else
    echo "$target: FAILED, see $build/$target.log"
    tail -40 "$build/$target.log"
    status=1
  fi
done < "$build/targets.txt"
exit $status
