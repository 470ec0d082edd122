#!/usr/bin/env bash
# Runs a Windows test program under Wine (scripts/wine-run.sh), its two streams as one. Under load
# Wine has been seen, rarely, to end a program before it printed a thing, with no word of why (its
# own messages are turned off); every test program prints as it starts, so such a run is started
# once more, and says so. A test that fails after it started is never run again.
# usage: scripts/wine-test-run.sh PREFIX PROGRAM.exe [ARGUMENT...]
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
output=$(mktemp)
trap 'rm -f "$output"' EXIT
status=0
for attempt in 1 2; do
  "$here/wine-run.sh" "$@" 2>&1 | tee "$output"
  status=${PIPESTATUS[0]}
  if [ "$status" -eq 0 ] || [ -s "$output" ]; then
    exit "$status"
  fi
  [ "$attempt" -eq 1 ] && echo "wine-test-run: $2 ended with status $status before it printed anything; starting it once more"
done
exit "$status"
