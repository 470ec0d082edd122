#!/usr/bin/env bash
# Runs a command while one wineserver stays up for the given prefix, so that the many short Wine
# runs of a test suite never meet a server that is just shutting down; ends the server afterwards.
# usage: scripts/with-wineserver.sh PREFIX COMMAND [ARGUMENT...]
set -uo pipefail

export WINEPREFIX=$(realpath "$1")
shift
wineserver=/usr/lib/wine/wineserver
"$wineserver" -p
"$@"
status=$?
"$wineserver" -k 2>/dev/null
exit $status
