#!/usr/bin/env bash
# Runs the test programs of the threaded modules from a ThreadSanitizer build (make test-tsan).
# A race report fails the run.
# Usage: run-tsan-tests.sh BUILD_DIR TEST...
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
shift
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 history_size=4 ${TSAN_OPTIONS:-}"
# The GTK sign-in windows run WebKit and GLib, which are not built with the sanitizer; their
# tests stay in the AddressSanitizer run.
export GTEST_FILTER="${GTEST_FILTER:--GtkSteamSignIn*:LoginWindow*}"
regex="^($(IFS='|'; echo "$*"))\$"
xvfb-run -a -s "-screen 0 1920x1080x24 -maxclients 1024" \
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -R "$regex"
