#!/usr/bin/env bash
# Runs every test of a build folder: the native tests under a virtual display, then the frontend's.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir "$build" --output-on-failure -j "$(nproc)" || status=1
if [ -f ui/package.json ]; then
  (cd ui && npm test) || status=1
  if [ -d ui/e2e ]; then
    (cd ui && VO_PROGRAM="$PWD/../$build/vaelmor-overlay" VO_SCREENSHOT_DIR="$PWD/../$build/screenshots" npm run e2e) || status=1
  fi
fi
exit $status
