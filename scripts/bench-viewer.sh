#!/usr/bin/env bash
# The package browser's rows of the benchmark, under Wine on an Xvfb display of its own: the time
# from start to the first painted list of the small profile against Vondrel.exe l on it; extracting
# everything through the window against Vondrel.exe x; and the peak memory with 100,000 entries
# listed against l's. Writes bench/results/latest-viewer.md and its section of docs/performance.md.
# usage: scripts/bench-viewer.sh   (SEED and RUNS from the environment; defaults 1 and 5)
set -euo pipefail
cd "$(dirname "$0")/.."
seed=${SEED:-1}
runs=${RUNS:-5}
work=$PWD/build/bench
results=bench/results
mkdir -p "$work" "$results"

cmake --preset linux >/dev/null
nice cmake --build --preset linux -j2 --target make_bench_packages >/dev/null
cmake --preset windows >/dev/null
nice cmake --build --preset windows -j2 --target Vondview vondview_bench Vondrel >/dev/null
if [ ! -f "$work/small.pkg" ] || [ "$(cat "$work/small.seed" 2>/dev/null)" != "$seed" ]; then
  build/linux/bench/make_bench_packages small "$seed" "$work"
  echo "$seed" > "$work/small.seed"
fi
# Five copies of the small profile in one package: 100,120 entries.
[ -f "$work/smallx5.pkg" ] || build/linux/bench/make_bench_packages small "$seed" "$work" 5

build=$PWD/build/windows
session="$PWD/tests/setup/wine/wine_session.sh"
state="$build/bench-session"
trap '"$session" stop "$state"; rm -rf "$work/viewer-x" "$work/viewer-window" "$work/tiny-source" "$work/tiny.pkg"' EXIT
"$session" start "$state"
run() { "$session" run "$state" "$@" </dev/null; }

# Wall-clock seconds of one run of the command, its output thrown away.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

viewer="$build/viewer/Vondview.exe"
vondrel="$build/unpacker/Vondrel.exe"
small="Z:$work/small.pkg"
# What a window costs before its list: a package of five entries.
tiny="$work/tiny.pkg"
rm -rf "$work/tiny-source" && mkdir -p "$work/tiny-source"
for name in a b c d e; do echo "$name" > "$work/tiny-source/$name.txt"; done
rm -f "$tiny" && "$PWD/build/linux/unpacker/Vondrel" a "$tiny" "$work/tiny-source" -q >/dev/null
run "$vondrel" --version >/dev/null  # the prefix's first start is not timed
start_cost=() open_tiny=() open=() list=() window_x=() window_x_inside=() command_x=() window_open=() library_open=()
for _ in $(seq "$runs"); do
  start_cost+=("$(seconds run "$vondrel" --version)")
  open_tiny+=("$(seconds run "$viewer" --exit-after-first-paint "Z:$tiny")")
  open+=("$(seconds run "$viewer" --exit-after-first-paint "$small")")
  list+=("$(seconds run "$vondrel" l "$small")")
  rm -rf "$work/viewer-window" "$work/viewer-x"
  start=$(date +%s.%N)
  driver=$(run "$build/viewer/vondview_bench.exe" "$small" "Z:$work/viewer-window" | tr -d '\r')
  inside=$(sed -n 's/^extract_ms //p' <<<"$driver")
  window_open+=("$(echo "$(sed -n 's/^open_ms //p' <<<"$driver") / 1000" | bc -l)")
  library_open+=("$(echo "$(sed -n 's/^library_open_ms //p' <<<"$driver") / 1000" | bc -l)")
  end=$(date +%s.%N)
  window_x+=("$(echo "$end - $start" | bc)")
  window_x_inside+=("$(echo "$inside / 1000" | bc -l)")
  command_x+=("$(seconds run "$vondrel" x "$small" -o "Z:$work/viewer-x")")
done
diff -rq "$work/viewer-window" "$work/viewer-x" >/dev/null || { echo "bench-viewer: the two extractions differ" >&2; exit 1; }

# Peak resident memory of the Wine process tree, in MiB: every page it has in memory, the pages of
# Wine's libraries that other processes share with it included.
peak_mib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%.0f", $1 / 1024 }'; }
# Peak private memory of the Windows process itself, in MiB: its resident anonymous pages (heap,
# stacks, written copies of its libraries' data; RssAnon), sampled every 20 ms while it runs: the
# nearest Linux measure to what Windows counts as a process's memory (its private working set).
peak_private_mib() {
  local program=$1 peak=0 now pid runner
  shift
  "$@" >/dev/null 2>&1 &
  runner=$!
  while kill -0 "$runner" 2>/dev/null; do
    for pid in $(pgrep -f "$program" || true); do
      [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$program" ] || continue
      now=$(awk '/^RssAnon:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
      [ -n "$now" ] && [ "$now" -gt "$peak" ] && peak=$now
    done
    sleep 0.02
  done
  wait "$runner" || true
  echo $(((peak + 512) / 1024))
}
# The memory rows: the browser with 100,120 entries listed and with five, each against l.
measure_memory() {
  memory_viewer=$(peak_mib "$session" run "$state" "$viewer" --exit-after-first-paint "Z:$work/smallx5.pkg")
  memory_list=$(peak_mib "$session" run "$state" "$vondrel" l "Z:$work/smallx5.pkg")
  private_viewer=$(peak_private_mib Vondview.exe run "$viewer" --exit-after-first-paint "Z:$work/smallx5.pkg")
  private_list=$(peak_private_mib Vondrel.exe run "$vondrel" l "Z:$work/smallx5.pkg")
  # What a window costs before its list: the same with the package of five entries.
  memory_viewer_tiny=$(peak_mib "$session" run "$state" "$viewer" --exit-after-first-paint "Z:$tiny")
  memory_list_tiny=$(peak_mib "$session" run "$state" "$vondrel" l "Z:$tiny")
  private_viewer_tiny=$(peak_private_mib Vondview.exe run "$viewer" --exit-after-first-paint "Z:$tiny")
  private_list_tiny=$(peak_private_mib Vondrel.exe run "$vondrel" l "Z:$tiny")
}
measure_memory

m() { printf '%s\n' "$@" | median; }
f() { printf '%.2f' "$1"; }
cores=$(nproc)
{
  echo "Measured $(date -u +%Y-%m-%d) with \`RUNS=$runs scripts/bench-viewer.sh\` (Wine $(dpkg-query -W -f '${Version}' wine64 2>/dev/null), Xvfb, $cores cores); medians of $runs runs, seconds of wall-clock time, each run a new process."
  echo
  echo "| Case | Vondview | Vondrel.exe | Ratio |"
  echo "|---|---:|---:|---:|"
  o=$(m "${open[@]}"); l=$(m "${list[@]}")
  echo "| \`small\` (20,024 entries): start to the first painted list, against \`l\` | $(f "$o") | $(f "$l") | $(f "$(echo "$o / $l" | bc -l)") |"
  echo "| the same, inside the process: the window's opening and first paint, against the library's \`Package::open\` alone | $(f "$(m "${window_open[@]}")") | $(f "$(m "${library_open[@]}")") | $(f "$(echo "$(m "${window_open[@]}") / $(m "${library_open[@]}")" | bc -l)") |"
  w=$(m "${window_x[@]}"); c=$(m "${command_x[@]}")
  echo "| \`small\`: extract everything (the window's process, from start to exit), against \`x\` | $(f "$w") | $(f "$c") | $(f "$(echo "$w / $c" | bc -l)") |"
  echo "| the same, the Extract command alone (from the command to the job's end) | $(f "$(m "${window_x_inside[@]}")") | | |"
  echo "| a Windows process's start and end under Wine (\`Vondrel.exe --version\`) | | $(f "$(m "${start_cost[@]}")") | |"
  echo "| a window's start to its first painted list of 5 entries, against \`Vondrel.exe --version\` | $(f "$(m "${open_tiny[@]}")") | $(f "$(m "${start_cost[@]}")") | $(f "$(echo "$(m "${open_tiny[@]}") / $(m "${start_cost[@]}")" | bc -l)") |"
  echo "| 100,120 entries listed: peak resident memory (MiB), against \`l\` | $memory_viewer | $memory_list | $(f "$(echo "$memory_viewer / $memory_list" | bc -l)") |"
  echo "| the same, peak private memory (MiB; what Windows counts), against \`l\` | $private_viewer | $private_list | $(f "$(echo "$private_viewer / $private_list" | bc -l)") |"
  echo "| 5 entries listed: peak resident memory (MiB), against \`l\` | $memory_viewer_tiny | $memory_list_tiny | $(f "$(echo "$memory_viewer_tiny / $memory_list_tiny" | bc -l)") |"
  echo "| the same, peak private memory (MiB; what Windows counts), against \`l\` | $private_viewer_tiny | $private_list_tiny | $(f "$(echo "$private_viewer_tiny / $private_list_tiny" | bc -l)") |"
} > "$results/latest-viewer.md"
cat "$results/latest-viewer.md"

awk -v table="$results/latest-viewer.md" '
  /<!-- viewer-bench:begin/ { print; while ((getline line < table) > 0) print line; skipping = 1; next }
  /<!-- viewer-bench:end -->/ { skipping = 0 }
  !skipping' docs/performance.md > docs/performance.md.new && mv docs/performance.md.new docs/performance.md
echo "Updated the browser's table in docs/performance.md"
