#!/usr/bin/env bash
# with-temp-home.sh: the command gets a temporary folder of its own, and leaving anything in it
# fails the run with the names of what was left.
set -uo pipefail
script=$(cd "$(dirname "$0")/../.." && pwd)/scripts/with-temp-home.sh
failures=0
check() {  # $1: case, $2: expected status, $3: expected text in standard error ("" for none), rest: command
  local name=$1 want=$2 text=$3
  shift 3
  local err status
  err=$(TEMP=/nowhere TMP=/nowhere "$script" "$@" 2>&1 >/dev/null)
  status=$?
  if [ "$status" -ne "$want" ] || { [ -n "$text" ] && [[ $err != *"$text"* ]]; } || { [ -z "$text" ] && [ -n "$err" ]; }; then
    echo "FAIL $name: status $status (expected $want), standard error: $err"
    failures=$((failures + 1))
  else
    echo "ok $name"
  fi
}
outside=$TMPDIR
check "a temporary folder of its own" 0 "" bash -c '[ -d "$TMPDIR" ] && [ "$TMPDIR" != "$0" ] && [ -z "${TEMP:-}${TMP:-}" ]' "$outside"
check "a clean command passes" 0 "" bash -c 'd=$(mktemp -d) && rm -rf "$d"'
check "a left folder fails the run" 1 "left in the temporary folder: vo-test-left" bash -c 'mkdir "$TMPDIR/vo-test-left"'
check "a failing command keeps its status" 3 "left in the temporary folder: a b" bash -c 'touch "$TMPDIR/b" "$TMPDIR/a"; exit 3'
[ $failures -eq 0 ]
