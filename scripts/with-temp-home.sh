#!/usr/bin/env bash
# Runs a command with a home folder and XDG folders of its own, made fresh and removed after,
# so nothing it or the libraries it loads write (GTK, WebKit caches and HSTS storage, GLib,
# D-Bus autolaunch files, Chromium, npm) lands in the user's home.
# Usage: with-temp-home.sh COMMAND [ARGS...]; exits with the command's status.
set -uo pipefail
box=$(mktemp -d "${TMPDIR:-/tmp}/vo-home.XXXXXX") || exit 1
trap 'rm -rf "$box"' EXIT
mkdir -p -m 0700 "$box/home" "$box/config" "$box/data" "$box/cache" "$box/state" "$box/runtime"
export HOME=$box/home
export XDG_CONFIG_HOME=$box/config XDG_DATA_HOME=$box/data XDG_CACHE_HOME=$box/cache
export XDG_STATE_HOME=$box/state XDG_RUNTIME_DIR=$box/runtime
"$@"
