#!/usr/bin/env bash
# Runs every fuzz target of the sanitize build for SECONDS each (default 60) and fails on any
# finding. Each target's corpus grows in build/sanitize/tests/fuzz/corpus and is reused by the
# next run; findings are kept in build/sanitize/tests/fuzz/findings.
# usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
fuzz_dir="$top/build/sanitize/tests/fuzz"
status=0
for fuzzer in "$fuzz_dir"/*_fuzzer; do
  target=$(basename "$fuzzer" _fuzzer)
  "$top/tests/fuzz/run_fuzzer.sh" "$fuzzer" "$seconds" "$fuzz_dir/seeds/$target" "$fuzz_dir/corpus/$target" \
    "$fuzz_dir/findings/$target" || status=1
done
exit $status
