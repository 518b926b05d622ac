#!/usr/bin/env bash
# Runs a command with a home folder, XDG folders and a temporary folder of its own, made fresh
# and removed after, so nothing it or the libraries it loads write (GTK, WebKit caches and HSTS
# storage, GLib, D-Bus autolaunch files, Chromium, npm, the program's boot log) lands in the
# user's home or temporary folder. What the command leaves in its temporary folder is named, and
# fails the run: a test cleans up after itself.
# Usage: with-temp-home.sh COMMAND [ARGS...]; exits with the command's status.
set -uo pipefail
box=$(mktemp -d "${TMPDIR:-/tmp}/vo-home.XXXXXX") || exit 1
trap 'rm -rf "$box"' EXIT
mkdir -p -m 0700 "$box/home" "$box/config" "$box/data" "$box/cache" "$box/state" "$box/runtime" "$box/tmp"
export HOME=$box/home
export XDG_CONFIG_HOME=$box/config XDG_DATA_HOME=$box/data XDG_CACHE_HOME=$box/cache
export XDG_STATE_HOME=$box/state XDG_RUNTIME_DIR=$box/runtime
# The program takes the Windows names first: they would lead it past TMPDIR.
export TMPDIR=$box/tmp
unset TEMP TMP
# node 22 and npm keep a module compile cache, by default in the temporary folder: a cache
# belongs with the other caches.
export NODE_COMPILE_CACHE=$box/cache/node-compile-cache
"$@"
status=$?
left=$(find "$box/tmp" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort)
if [ -n "$left" ]; then
  echo "with-temp-home: left in the temporary folder:" $left >&2
  [ $status -eq 0 ] && status=1
fi
exit $status
