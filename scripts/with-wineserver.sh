#!/usr/bin/env bash
# Runs a command while one wineserver stays up for the given prefix, so that the many short Wine
# runs of a test suite never meet a server that is just shutting down; ends the server afterwards.
# usage: scripts/with-wineserver.sh PREFIX COMMAND [ARGUMENT...]
set -uo pipefail

prefix=$(realpath "$1")
shift
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX=$prefix
wineserver=/usr/lib/wine/wineserver
"$wineserver" -p
# The prefix's own background programs start with the first Windows program and live as long as
# the server: start them here, holding none of the tests' output streams open.
"$here/wine-run.sh" "$prefix" cmd.exe /c exit </dev/null >/dev/null 2>&1
"$@"
status=$?
"$wineserver" -k 2>/dev/null
"$wineserver" -w 2>/dev/null
exit $status
