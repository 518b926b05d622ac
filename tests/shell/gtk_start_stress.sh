#!/usr/bin/env bash
# Starts the desktop program RUNS times on the current X display (PARALLEL at a time), each
# with its own home, XDG and temporary folders. Each run registers its hotkeys (runs side by side meet
# each other's grabs, so the X error path is taken), loads its page, counts its WebKit
# network processes (one: no outside page is open), gets SIGTERM and must end with code 0
# within 3 s.
#   gtk_start_stress.sh PROGRAM [RUNS] [PARALLEL]
set -u
program=$(realpath "$1")
runs=${2:-100}
parallel=${3:-10}
# A display of its own, so the runs' key grabs meet no other test.
if [ -z "${VO_STRESS_DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" env VO_STRESS_DISPLAY=1 bash "$0" "$@"
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "no display: skipped"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

descendants() {  # the process ids below $1
  local all
  all=$(ps -e -o pid=,ppid=)
  local frontier=$1 found=""
  while [ -n "$frontier" ]; do
    local next=""
    for p in $frontier; do
      next+=" $(awk -v p="$p" '$2 == p { print $1 }' <<<"$all")"
    done
    next=$(echo $next)
    found+=" $next"
    frontier=$next
  done
  echo $found
}

one_run() {  # $1: run number; prints "ok" or a failure line
  local n=$1 dir="$work/run$1"
  mkdir -p "$dir/home" "$dir/config" "$dir/data" "$dir/cache" "$dir/runtime" "$dir/tmp"
  chmod 700 "$dir/runtime"
  cd "$dir/home" || return
  # A temporary folder of its own too: the boot log keeps a copy there.
  env -u TEMP -u TMP HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache" \
    XDG_RUNTIME_DIR="$dir/runtime" TMPDIR="$dir/tmp" DBUS_SESSION_BUS_ADDRESS=disabled: \
    "$program" --shell gtk >"$dir/out" 2>"$dir/err" &
  local pid=$!
  local waited=0
  until grep -q "window main: page loaded" "$dir/err" 2>/dev/null; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "run $n: ended before its page loaded: $(tail -3 "$dir/err")"
      return
    fi
    if [ $waited -ge 600 ]; then
      kill -KILL "$pid" 2>/dev/null
      echo "run $n: page not loaded after 60 s"
      return
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  local network=0
  for p in $(descendants "$pid"); do
    tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | grep -q WebKitNetworkProcess && network=$((network + 1))
  done
  local start end
  start=$(date +%s%N)
  kill -TERM "$pid"
  local t=0
  while kill -0 "$pid" 2>/dev/null && [ $t -lt 30 ]; do
    sleep 0.1
    t=$((t + 1))
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    echo "run $n: still running 3 s after SIGTERM"
    return
  fi
  wait "$pid"
  local code=$?
  end=$(date +%s%N)
  if [ $code -ne 0 ]; then
    echo "run $n: exit code $code after SIGTERM: $(tail -3 "$dir/err")"
  elif [ $network -ne 1 ]; then
    echo "run $n: $network WebKit network processes with no outside page open"
  else
    echo "ok $(((end - start) / 1000000))"
  fi
}

began=$(date +%s)
failures=0
slowest=0
for ((first = 1; first <= runs; first += parallel)); do
  for ((n = first; n < first + parallel && n <= runs; n++)); do
    one_run "$n" >"$work/result$n" &
  done
  wait
  for ((n = first; n < first + parallel && n <= runs; n++)); do
    line=$(cat "$work/result$n")
    if [[ $line == ok* ]]; then
      ms=${line#ok }
      [ "$ms" -gt "$slowest" ] && slowest=$ms
    else
      echo "$line"
      failures=$((failures + 1))
    fi
  done
done
echo "$runs starts, $failures failed, slowest end after SIGTERM ${slowest} ms, $(($(date +%s) - began)) s in all"
[ $failures -eq 0 ]
