#!/usr/bin/env bash
# Runs every test of a build folder: the native tests under a virtual display, then the frontend's,
# then the frontend's build and unit tests once more with Debian 12's own nodejs and npm.
# Every test runs with a home folder and XDG folders of its own (scripts/with-temp-home.sh).
# VO_DEBIAN_NODE_CHECK=0 leaves out the last step.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-env.sh
build=${1:-build/test}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
home=$PWD/scripts/with-temp-home.sh
status=0
# The test programs share one X server and run side by side, each with several connections (web
# views, key grabs, clipboard): more clients than the default 256 may be open at once.
xvfb-run -a -s "-screen 0 1920x1080x24 -maxclients 1024" ctest --test-dir "$build" --output-on-failure -j "$(nproc)" || status=1
if [ -f ui/package.json ]; then
  (cd ui && "$home" npm test) || status=1
  if [ -d ui/e2e ]; then
    (cd ui && VO_PROGRAM="$PWD/../$build/vaelmor-overlay" VO_SCREENSHOT_DIR="$PWD/../$build/screenshots" \
      "$home" npm run e2e) || status=1
  fi
  if [ "${VO_DEBIAN_NODE_CHECK:-1}" != 0 ]; then
    bash scripts/check-debian-node.sh || status=1
  fi
fi
exit $status
