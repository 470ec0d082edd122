#!/usr/bin/env bash
# Runs one libFuzzer target for a set time over its seeds and its kept corpus, prints the
# figures of the run, and fails on any finding (crash, broken promise, hang or memory blow-up).
# usage: run_fuzzer.sh FUZZER SECONDS SEEDS CORPUS ARTIFACTS
set -uo pipefail
fuzzer=$1 seconds=$2 seeds=$3 corpus=$4 artifacts=$5
name=$(basename "$fuzzer")
mkdir -p "$corpus" "$artifacts"
log="$artifacts/last-run.log"
started="$artifacts/.started"
touch "$started"  # findings newer than this are this run's

# An input that runs over 10 s counts as a hang; fixed seed, so a run can be repeated.
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=32768 -seed=1 \
  -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$seeds" >"$log" 2>&1
status=$?

done_line=$(grep -E '^#[0-9]+.*(DONE|cov:)' "$log" | tail -n 1)
execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log")
coverage=$(sed -n 's/.* cov: \([0-9]*\) ft: \([0-9]*\) corp: \([0-9]*\).*/\1 edges, \2 features, corpus \3/p' <<<"$done_line")
findings=$(find "$artifacts" -maxdepth 1 -type f -newer "$started" \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' -o -name 'leak-*' \) | wc -l)
echo "$name: ${seconds} s, ${execs:-?} inputs, ${rate:-?} inputs/s, ${coverage:-coverage ?}, peak RSS ${rss:-?} MB, exit status $status, $findings finding(s) kept in $artifacts"
if [ "$status" -ne 0 ]; then
  tail -n 60 "$log"
  echo "$name: FINDING. Keep the input: copy it from $artifacts into tests/fuzz/regressions/${name%_fuzzer}/ and mend the fault." >&2
  exit 1
fi
