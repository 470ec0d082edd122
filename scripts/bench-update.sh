#!/usr/bin/env bash
# make bench, the rows of u: one entry of the benchmark's largest package replaced by a 1 MiB file,
# by u --in-place and by u (a copy renamed over the package), against 7zz u and zip -u updating the
# same file in the same contents as a zip archive; then the same in-place update on packages of
# 1 GiB and 4 GiB (stored zeros, with holes where the zeros are), to show that its cost does not
# grow with the package. Each run starts from the package as it was: its old length and header
# put back, which is all an update changes. Writes bench/results/latest-update.md and the table in
# docs/performance.md between the update-bench marks.
# usage: scripts/bench-update.sh   (SEED and RUNS from the environment; defaults 1 and 5)
set -euo pipefail
cd "$(dirname "$0")/.."
seed=${SEED:-1}
runs=${RUNS:-5}
work=$PWD/build/bench
vondrel=$PWD/build/linux/unpacker/Vondrel
results=bench/results
up=$work/update
mkdir -p "$work" "$results"
rm -rf "$up"
mkdir -p "$up"
if [ ! -f "$work/large.pkg" ] || [ ! -f "$work/large.zip" ] || [ "$(cat "$work/large.seed" 2>/dev/null)" != "$seed" ]; then
  build/linux/bench/make_bench_packages large "$seed" "$work"
  echo "$seed" > "$work/large.seed"
fi

# The entry replaced: the package's first, by a file of 1 MiB of new bytes under its name.
entry=$("$vondrel" l "$work/large.pkg" --json | sed -n 's/.*"name": *"\([^"]*\)".*/\1/p' | head -1)
path=$(printf '%s' "$entry" | sed 's|\\\\|/|g')  # JSON escapes the backslash
mkdir -p "$up/change/$(dirname "$path")"
head -c $((1 << 20)) /dev/urandom > "$up/change/$path"

# Puts back the first `length` bytes' end and the header, so the next run starts from the old package.
restore() { # PACKAGE LENGTH HEADER
  printf 'truncate -s %s %q && dd if=%q of=%q bs=24 count=1 conv=notrunc status=none && sync' "$2" "$1" "$3" "$1"
}
save_state() { # PACKAGE -> prints its restore command
  head -c 24 "$1" > "$1.header"
  restore "$1" "$(stat -c %s "$1")" "$1.header"
}

# Median seconds of hyperfine's CSV export, by command name.
median_of() { awk -F, -v name="$2" 'NR > 1 && $1 == name { printf "%.3f", $4 }' "$1"; }
peak_mib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%.1f", $1 / 1024}'; }

cp "$work/large.pkg" "$up/large.pkg"
cp "$work/large.zip" "$up/large.zip"
sync
back=$(save_state "$up/large.pkg")
cd "$up/change"
hyperfine --runs "$runs" --warmup 1 --export-csv "$up/large.csv" --style basic \
  --prepare "$back" --command-name "Vondrel u --in-place" "$vondrel u $up/large.pkg . -q --in-place" \
  --prepare "$back" --command-name "Vondrel u" "$vondrel u $up/large.pkg . -q" \
  --prepare "cp $work/large.zip $up/large.zip && sync" --command-name "7zz u" "7zz u -tzip -bd -bso0 $up/large.zip $path" \
  --prepare "cp $work/large.zip $up/large.zip && sync" --command-name "zip -u" "zip -q -u $up/large.zip $path" >&2
eval "$back"
in_place_memory=$(peak_mib "$vondrel" u "$up/large.pkg" . -q --in-place)
eval "$back"
copy_memory=$(peak_mib "$vondrel" u "$up/large.pkg" . -q)
eval "$back"
"$vondrel" u "$up/large.pkg" . -q --in-place >/dev/null
"$vondrel" t "$up/large.pkg" -q >/dev/null  # the updated package is whole
cd - >/dev/null

# Packages of 1 GiB and 4 GiB less a little (offsets are 32 bits): stored zeros, made with a's
# level 0 from files with holes, then given holes where their zeros are.
declare -A size_seconds size_memory size_bytes
for gib in 1 4; do
  tree=$up/zeros$gib
  mkdir -p "$tree"
  count=$((gib == 4 ? 63 : 16))
  for i in $(seq 1 $count); do truncate -s 64M "$tree/part$i.bin"; done
  "$vondrel" a "$up/zeros$gib.pkg" "$tree" -q -m 0 >/dev/null
  fallocate --dig-holes "$up/zeros$gib.pkg" 2>/dev/null || true
  rm -rf "$tree"
  mkdir -p "$up/change$gib"
  head -c $((1 << 20)) /dev/urandom > "$up/change$gib/part1.bin"
  back=$(save_state "$up/zeros$gib.pkg")
  hyperfine --runs "$runs" --warmup 1 --export-csv "$up/zeros$gib.csv" --style basic --prepare "$back" \
    --command-name "u$gib" "$vondrel u $up/zeros$gib.pkg $up/change$gib -q --in-place" >&2
  eval "$back"
  size_seconds[$gib]=$(median_of "$up/zeros$gib.csv" "u$gib")
  size_memory[$gib]=$(peak_mib "$vondrel" u "$up/zeros$gib.pkg" "$up/change$gib" -q --in-place)
  size_bytes[$gib]=$(stat -c %s "$up/zeros$gib.pkg")
  rm -f "$up/zeros$gib.pkg"
done

csv=$up/large.csv
in_place=$(median_of "$csv" "Vondrel u --in-place")
copied=$(median_of "$csv" "Vondrel u")
sevenzip=$(median_of "$csv" "7zz u")
zip_u=$(median_of "$csv" "zip -u")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
verdict() { awk -v value="$1" -v goal="$2" -v way="$3" 'BEGIN { met = way == "min" ? value >= goal : value <= goal; print met ? "met" : "missed" }'; }
speedup=$(ratio "$sevenzip" "$in_place")
growth=$(awk -v a="${size_seconds[4]}" -v b="${size_seconds[1]}" 'BEGIN { printf "%.2f", a / b }')
{
  echo "Measured $(date -u +%Y-%m-%d) on the development machine ($(nproc) cores, $(findmnt -n -o FSTYPE -T "$work")); median of $runs runs (hyperfine)."
  echo
  echo "**Replacing one entry by a 1 MiB file** in \`large.pkg\` ($(( $(stat -c %s "$work/large.pkg") >> 20 )) MiB) and the same file in \`large.zip\`:"
  echo
  echo "| Program | Time (s) | Its time ÷ \`u --in-place\`'s | Peak memory (MiB) |"
  echo "|---|---:|---:|---:|"
  echo "| Vondrel u --in-place | $in_place | 1.0 | $in_place_memory |"
  echo "| Vondrel u (copy, renamed over) | $copied | $(ratio "$copied" "$in_place") | $copy_memory |"
  echo "| 7zz u | $sevenzip | $speedup | |"
  echo "| zip -u | $zip_u | $(ratio "$zip_u" "$in_place") | |"
  echo
  echo "**The same in-place update on packages of stored zeros:**"
  echo
  echo "| Package | Time (s) | Peak memory (MiB) |"
  echo "|---|---:|---:|"
  for gib in 1 4; do
    echo "| $(( size_bytes[$gib] >> 20 )) MiB | ${size_seconds[$gib]} | ${size_memory[$gib]} |"
  done
  echo
  echo "Targets: \`u --in-place\` vs \`7zz u\` ${speedup}x (goal ≥50) $(verdict "$speedup" 50 min);" \
       "4 GiB vs 1 GiB ${growth}x (goal ≤1.5) $(verdict "$growth" 1.5 max);" \
       "peak memory ${size_memory[1]} and ${size_memory[4]} MiB (goal: flat) $(verdict "$(ratio "${size_memory[4]}" "${size_memory[1]}")" 1.2 max)."
} > "$results/latest-update.md"
cat "$results/latest-update.md"
awk -v table="$results/latest-update.md" '
  /<!-- update-bench:begin/ { print; while ((getline line < table) > 0) print line; skipping = 1; next }
  /<!-- update-bench:end -->/ { skipping = 0 }
  !skipping' docs/performance.md > docs/performance.md.new && mv docs/performance.md.new docs/performance.md
echo "Updated the update table in docs/performance.md"
