#!/usr/bin/env bash
# Runs every benchmark program of a build folder.
set -euo pipefail
build=${1:-build/bench}
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.2
done
# The map page in Chromium against the headless shell, and under a display in the GTK shell,
# when the program was built.
if [ -x "$build/vaelmor-overlay" ] && command -v node >/dev/null; then
  echo "== map_page"
  VO_PROGRAM="$build/vaelmor-overlay" node bench/map_page.mjs
  echo "== gtk_page"
  VO_PROGRAM="$build/vaelmor-overlay" node bench/gtk_page.mjs
else
  echo "== map_page, gtk_page: skipped (no $build/vaelmor-overlay)"
fi
