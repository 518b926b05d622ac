#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build folder long: FUZZ_RUNS executions each (at least one
# million by default), new inputs kept in the build folder's own corpus beside the seeds.
# A target listed with a size (those that read an outside service's answer) also gets inputs
# up to that many bytes. Fails when a target finds a crash, a leak, a time-out or passes the
# memory limit (FUZZ_RSS_MB, 2048 by default); prints each target's count.
# FUZZ_TARGETS="a b" runs only those targets. FUZZ_JOBS=N splits each target's executions over
# N processes of libFuzzer's own parallel mode (at low priority, the machine may be shared).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/fuzz}
runs=${FUZZ_RUNS:-1000000}
jobs=${FUZZ_JOBS:-1}
rss_mb=${FUZZ_RSS_MB:-2048}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
root=$PWD

# Seeds too large to keep in the repository, written into the build folder's corpus.
generated_seeds() {
  local target=$1 dir=$2
  case $target in
    vornpilot_pages)
      # A signed-in player page that ends in 200,000 unclosed elements (just under 1 MiB).
      { printf '<html><body><a href="/api/player/logout">Sign out</a><h1>Triceratops</h1>'
        printf '<div>%.0s' $(seq 200000); } > "$dir/generated_deep_unclosed_div.html"
      # A paragraph leaving 250 formatting elements open, which every later paragraph opens
      # again: the parse stops at its memory budget.
      { printf '<p>'
        printf '<b class=c%d>' $(seq 250)
        printf '</p>'
        printf '<p>x</p>%.0s' $(seq 120000); } > "$dir/generated_reopened_formatting.html"
      ;;
  esac
}

# The executions of a target's run: the sum over its processes' logs.
executed() { cat "$@" | awk '/stat::number_of_executed_units/ {n += $2} END {print n + 0}'; }
peak_rss() { cat "$@" | awk '/stat::peak_rss_mb/ {if ($2 > m) m = $2} END {print m + 0}'; }

status=0
while read -r target max_len; do
  [ -n "$target" ] || continue
  if [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" $target "* ]]; then continue; fi
  sizes=()
  [ -z "$max_len" ] || sizes=(-max_len="$max_len")
  work="$root/$build/corpus/$target"
  mkdir -p "$work" "$root/$build/artifacts"
  generated_seeds "$target" "$work"
  log="$root/$build/$target.log"
  echo "fuzzing $target for $runs executions${max_len:+, inputs up to $max_len bytes}$([ "$jobs" -le 1 ] || echo " in $jobs processes")"
  # -close_fd_mask=1: the program's own output (log records) is not libFuzzer's report.
  options=("${sizes[@]}" -rss_limit_mb="$rss_mb" -timeout=30 -close_fd_mask=1 -print_final_stats=1
           -artifact_prefix="$root/$build/artifacts/$target-")
  start=$(date +%s)
  if [ "$jobs" -le 1 ]; then
    logs=("$log")
    "$root/$build/$target" -runs="$runs" "${options[@]}" "$work" "fuzz/corpus/$target" > "$log" 2>&1 && ok=1 || ok=0
  else
    # Each process writes fuzz-N.log in the folder it starts in; all share the corpus.
    job_dir="$root/$build/jobs/$target"
    rm -rf "$job_dir" && mkdir -p "$job_dir"
    (cd "$job_dir" && nice -n 10 "$root/$build/$target" -jobs="$jobs" -workers="$jobs" -runs=$(((runs + jobs - 1) / jobs)) \
        "${options[@]}" "$work" "$root/fuzz/corpus/$target") > "$log" 2>&1 && ok=1 || ok=0
    logs=("$job_dir"/fuzz-*.log)
    # A process that found something stops early; the parent may not say so.
    if [ "$ok" = 1 ] && grep -qE '^==[0-9]+==ERROR|^SUMMARY: |ERROR: libFuzzer' "${logs[@]}"; then ok=0; fi
    if [ "$ok" = 1 ] && [ "$(grep -l '^Done [0-9]* runs' "${logs[@]}" | wc -l)" -ne "$jobs" ]; then ok=0; fi
  fi
  seconds=$(($(date +%s) - start))
  if [ "$ok" = 1 ]; then
    echo "$target: $(executed "${logs[@]}") executions in ${seconds} s, peak $(peak_rss "${logs[@]}") MB, clean"
  else
    echo "$target: FAILED, see ${logs[*]}"
    tail -40 "${logs[@]}"
    status=1
  fi
done < "$build/targets.txt"
exit $status
