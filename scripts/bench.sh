#!/usr/bin/env bash
# make bench: makes the benchmark packages (once per seed), times the unpacker against bsdtar,
# unzip and 7z and against the two limits, times a against 7zz, zip and pigz, checks peak memory on a package ten times larger,
# measures the costs that must stay bounded (plain-name lists, l --json, -j), times the mount,
# and writes the table and chart into bench/results/.
# usage: scripts/bench.sh   (SEED and RUNS from the environment; defaults 1 and 5)
set -euo pipefail
cd "$(dirname "$0")/.."
seed=${SEED:-1}
runs=${RUNS:-5}
work=build/bench
tools=build/linux/bench
results=bench/results
mkdir -p "$work" "$results"

for profile in large small; do
  if [ ! -f "$work/$profile.pkg" ] || [ "$(cat "$work/$profile.seed" 2>/dev/null)" != "$seed" ]; then
    "$tools/make_bench_packages" "$profile" "$seed" "$work"
    echo "$seed" > "$work/$profile.seed"
  fi
done

machine="$(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores, \
$(free -g | awk '/^Mem:/ {print $2}') GiB memory, Linux $(uname -r), $(findmnt -n -o FSTYPE -T "$work")"
# Vondrel -d uses every core (up to 8); x -j 1 is the walk of one thread, x -j 2 two workers.
# The Windows builds under Wine too, with one wineserver kept up for their prefix.
windows=()
wineserver=()
if [ -x build/windows/wine-run ] && [ -f build/windows/unpacker/zlib/Vondrel.exe ]; then
  windows=(--wine build/windows/wine-run --vondrel-exe build/windows/unpacker/Vondrel.exe
           --vondrel-exe-zlib build/windows/unpacker/zlib/Vondrel.exe)
  wineserver=(scripts/with-wineserver.sh build/windows/wineprefix)
fi
"${wineserver[@]}" "$tools/run_benchmark" --dir "$work" --runs "$runs" --vondrel build/linux/unpacker/Vondrel \
  --vondrel-zlib build/linux/unpacker/zlib/Vondrel --jobs 1,2 --limits "$tools/bench_limits" \
  --profiles large,small --table "$work/table.md" --chart-data "$work/chart.dat" "${windows[@]}"

# a against the archivers a modder would use instead, on the same unpacked contents and threads.
"$tools/run_benchmark" --dir "$work" --runs "$runs" --vondrel build/linux/unpacker/Vondrel \
  --pack-profiles large,small --threads "$(nproc --ignore=0 | awk '{print ($1 > 8) ? 8 : $1}')" \
  --table "$work/pack-table.md"

# Peak memory must not grow with the package: ten copies of the large profile, in one package.
"$tools/make_bench_packages" large "$seed" "$work" 10
"$tools/run_benchmark" --dir "$work" --vondrel build/linux/unpacker/Vondrel \
  --memory-check "$work/largex10.pkg" | tee -a "$work/table.md"
rm -f "$work/largex10.pkg"

{
  echo "Measured $(date -u +%Y-%m-%d) on: $machine; seed $seed."
  cat "$work/table.md"
} > "$results/latest.md"
gnuplot -e "datafile='$work/chart.dat'; outfile='$results/performance.png'; subtitle='$machine'" \
  bench/performance.gp
echo "Wrote $results/latest.md and $results/performance.png"

# docs/performance.md shows the latest tables.
awk -v table="$results/latest.md" '
  /<!-- bench:begin/ { print; while ((getline line < table) > 0) print line; skipping = 1; next }
  /<!-- bench:end -->/ { skipping = 0 }
  !skipping' docs/performance.md > docs/performance.md.new && mv docs/performance.md.new docs/performance.md
echo "Updated the table in docs/performance.md"

# And the packing rows, in their own section.
{
  echo "Measured $(date -u +%Y-%m-%d) on: $machine; seed $seed."
  cat "$work/pack-table.md"
} > "$results/latest-packing.md"
awk -v table="$results/latest-packing.md" '
  /<!-- pack-bench:begin/ { print; while ((getline line < table) > 0) print line; skipping = 1; next }
  /<!-- pack-bench:end -->/ { skipping = 0 }
  !skipping' docs/performance.md > docs/performance.md.new && mv docs/performance.md.new docs/performance.md
echo "Updated the packing table in docs/performance.md"

# Costs that must stay bounded: a list of 100,000 plain names, l --json's memory, memory against -j.
"$tools/cost_benchmark" --dir "$work" --vondrel build/linux/unpacker/Vondrel --runs "$runs" \
  --table "$work/cost-table.md"
{
  echo "Measured $(date -u +%Y-%m-%d) on: $machine."
  echo
  cat "$work/cost-table.md"
} > "$results/latest-costs.md"
awk -v table="$results/latest-costs.md" '
  /<!-- cost-bench:begin/ { print; while ((getline line < table) > 0) print line; skipping = 1; next }
  /<!-- cost-bench:end -->/ { skipping = 0 }
  !skipping' docs/performance.md > docs/performance.md.new && mv docs/performance.md.new docs/performance.md
echo "Updated the cost table in docs/performance.md"

# And the rows of u: an update at the cost of the change.
RUNS=$runs SEED=$seed scripts/bench-update.sh

# And the mount's rows: against l, fuse-zip and archivemount, and its memory.
RUNS=$runs SEED=$seed scripts/bench-mount.sh
# And the package browser's rows, under Wine, where the Windows build is there.
if [ -x build/windows/wine-run ]; then
  RUNS=$runs SEED=$seed scripts/bench-viewer.sh
fi
