#!/usr/bin/env bash
# Runs the Windows test programs of a build directory under Wine, headless.
# Wine's debugger is disabled so that a crashing program exits nonzero.
set -euo pipefail
build=$(cd "$1" && pwd)
jobs=${2:-2}

export WINEPREFIX="$build/wineprefix" TMPDIR="$build/tmp" WINEDEBUG=-all,err+module
export WINEDLLOVERRIDES="mscoree=d;mshtml=d;winemenubuilder.exe=d;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$WINEPREFIX" "$TMPDIR"
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# Never pipe these: their children keep the pipe open.
wineserver -p </dev/null >/dev/null 2>&1
wineboot --init </dev/null >"$build/wineboot.log" 2>&1
ctest --test-dir "$build" --output-on-failure -j"$jobs" </dev/null
