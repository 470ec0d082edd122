#!/usr/bin/env bash
# Runs a Windows program under Wine in the given prefix, creating the prefix on first use.
# usage: scripts/wine-run.sh PREFIX PROGRAM.exe [ARGUMENT...]
set -euo pipefail

prefix=$1
shift
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64

if [ ! -e "$prefix/.ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -e "$prefix/.ready" ]; then
    "$wine" wineboot.exe --init >/dev/null 2>&1
    /usr/lib/wine/wineserver -w
    touch "$prefix/.ready"
  fi
  flock -u 9
  exec 9>&-
fi
exec "$wine" "$@"
