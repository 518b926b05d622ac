#!/usr/bin/env bash
# Idle CPU of the desktop program: started in a fresh sandbox (signed out, no game running,
# no update check), left to settle, then its CPU time read from /proc/PID/stat over a window
# (60 s by default). Prints the share of one core used by the program's own process and by
# its whole process tree (the WebKit helper processes included). The tree's figure is also
# given by scheduler time: an idle tree uses a few clock ticks a minute, too few to compare.
#
#   xvfb-run -a bench/idle_cpu.sh [PROGRAM]     (PROGRAM defaults to build/bench/vaelmor-overlay)
#
# The yardstick is a bare WebKitGTK window measured the same way:
#   xvfb-run -a bench/idle_cpu.sh build/bench/bench/bare_webview
#
# IDLE_SECONDS and IDLE_SETTLE change the window and the settling time.
set -euo pipefail

program=${1:-build/bench/vaelmor-overlay}
window=${IDLE_SECONDS:-60}
settle=${IDLE_SETTLE:-15}
[ -x "$program" ] || { echo "no program at $program" >&2; exit 2; }
program=$(realpath "$program")
[ -n "${DISPLAY:-}" ] || { echo "needs a display (run under xvfb-run -a)" >&2; exit 2; }

box=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$box"
}
trap cleanup EXIT
mkdir -p "$box"/{appdata,localappdata,temp,home,config,data,cache,runtime,cwd}
chmod 700 "$box/runtime"

# The CPU ticks (user + system) of one process; 0 when it is gone. The command name in
# field 2 may hold spaces, so the fields are counted after its closing parenthesis.
ticks() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || { echo 0; return; }
  stat=${stat##*) }
  set -- $stat
  echo $(( ${12} + ${13} ))
}

# The run time in nanoseconds of every thread of one process (scheduler statistics): the same
# time as the ticks, without their 10 ms steps; threads that ended are not counted.
nanos() {
  local total=0 f v
  for f in /proc/$1/task/*/schedstat; do
    read -r v _ < "$f" 2>/dev/null || continue
    total=$(( total + v ))
  done
  echo $total
}

# The process and every descendant, from the parent ids in /proc.
tree() {
  local all=" $1 " changed=1 p parent
  while [ $changed = 1 ]; do
    changed=0
    for d in /proc/[0-9]*; do
      p=${d#/proc/}
      [[ $all == *" $p "* ]] && continue
      parent=$(awk '{ sub(/.*\) /, ""); print $2 }' "$d/stat" 2>/dev/null) || continue
      if [[ $all == *" $parent "* ]]; then all+="$p "; changed=1; fi
    done
  done
  echo $all
}

sum_nanos() {
  local total=0 p
  for p in "$@"; do total=$(( total + $(nanos "$p") )); done
  echo $total
}

sum_ticks() {
  local total=0 p
  for p in "$@"; do total=$(( total + $(ticks "$p") )); done
  echo $total
}

(
  cd "$box/cwd"
  exec env -u VAELMOR_REPLAY -u WAYLAND_DISPLAY APPDATA="$box/appdata" LOCALAPPDATA="$box/localappdata" TEMP="$box/temp" TMP="$box/temp" TMPDIR="$box/temp" \
    HOME="$box/home" USERPROFILE="$box/home" XDG_CONFIG_HOME="$box/config" XDG_DATA_HOME="$box/data" XDG_CACHE_HOME="$box/cache" \
    XDG_RUNTIME_DIR="$box/runtime" VAELMOR_UPDATE_URL=off \
    "$program" --shell gtk >"$box/out.log" 2>&1
) &
pid=$!

sleep "$settle"
kill -0 "$pid" 2>/dev/null || { echo "the program ended during the settling time:" >&2; cat "$box/out.log" >&2; exit 1; }
procs=$(tree "$pid")
hz=$(getconf CLK_TCK)
own0=$(ticks "$pid"); all0=$(sum_ticks $procs); ns0=$(nanos "$pid"); tree_ns0=$(sum_nanos $procs); t0=$(date +%s.%N)
sleep "$window"
own1=$(ticks "$pid"); all1=$(sum_ticks $procs); ns1=$(nanos "$pid"); tree_ns1=$(sum_nanos $procs); t1=$(date +%s.%N)

awk -v o=$((own1 - own0)) -v a=$((all1 - all0)) -v ns=$((ns1 - ns0)) -v tns=$((tree_ns1 - tree_ns0)) -v hz="$hz" -v t0="$t0" -v t1="$t1" \
    -v n="$(echo $procs | wc -w)" 'BEGIN {
  s = t1 - t0
  printf "idle over %.1f s: program %.3f%% of a core (%d ticks; %.3f%% by scheduler time), process tree (%d processes) %.3f%% of a core (%.3f%% by scheduler time)\n",
         s, 100 * o / hz / s, o, 100 * ns / 1e9 / s, n, 100 * a / hz / s, 100 * tns / 1e9 / s
}'
