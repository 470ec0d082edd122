#!/usr/bin/env bash
# The mount's rows of make bench, on the packages bench.sh makes (and their zips of the same
# content): the time to mount `small` against `Vondrel l` and against fuse-zip and archivemount on
# the zip; find and every file read (tar) through each mount; all of `large` read through the mount
# against `Vondrel t -j 2`; one 64 KiB read from the middle of large's largest file on a fresh mount
# against the library's read of the same range (its blocks inflated, nothing else); and the peak
# memory of the server on small and large, which must not grow with the package.
# usage: scripts/bench-mount.sh   (RUNS from the environment, default 5; SEED as for bench.sh;
#        LIMIT: seconds a whole read through a peer may take, default 120)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-5}
seed=${SEED:-1}
work=build/bench
vondrel=build/linux/unpacker/Vondrel
tools=build/linux/bench
mnt=$work/mnt
table=$work/mount-table.md
mkdir -p "$mnt"
for profile in large small; do
  if [ ! -f "$work/$profile.pkg" ] || [ "$(cat "$work/$profile.seed" 2>/dev/null)" != "$seed" ]; then
    "$tools/make_bench_packages" "$profile" "$seed" "$work"
    echo "$seed" > "$work/$profile.seed"
  fi
done

# A mount left by a failed run is taken down on every exit.
trap 'mountpoint -q "$mnt" && { fusermount3 -u "$mnt" || fusermount3 -u -z "$mnt"; }; true' EXIT

now() { date +%s%N; }
milliseconds() { echo $((($2 - $1) / 1000000)); }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# mount_with PEER ARCHIVE: mounts on $mnt and returns once the mount stands (each goes to the
# background once mounted).
mount_with() {
  case $1 in
    Vondrel) "$vondrel" mount "$2" "$mnt" ;;
    fuse-zip) fuse-zip -r "$2" "$mnt" ;;
    archivemount) archivemount -o ro,readonly "$2" "$mnt" >/dev/null ;;
  esac
  mountpoint -q "$mnt"
}
# A peer stopped at the limit can leave its folder busy for a while (a reader still closing):
# unmounting is tried for ten seconds, then the folder is detached lazily, so the run never waits
# on it for ever.
take_down() {
  local tries=0
  until fusermount3 -u "$mnt" 2>/dev/null || ! mountpoint -q "$mnt"; do
    tries=$((tries + 1))
    if [ "$tries" -ge 1000 ]; then
      fusermount3 -u -z "$mnt"
      break
    fi
    sleep 0.01
  done
  tries=0
  while mountpoint -q "$mnt" && [ "$tries" -lt 1000 ]; do tries=$((tries + 1)); sleep 0.01; done
}
archive_of() { if [ "$1" = Vondrel ]; then echo "$work/$2.pkg"; else echo "$work/$2.zip"; fi; }
read_everything() {
  find "$mnt" -type f | wc -l >/dev/null
  tar -C "$mnt" -cf - . | cat >/dev/null
}
# archivemount reads a zip from its start for every file, so its whole read can take an hour:
# each read is given LIMIT seconds, and one that passes it is shown as "> LIMIT".
limit=${LIMIT:-120}
# Milliseconds of a whole read through the mount, or "> LIMIT s" when it takes longer.
timed_read() {
  local start end
  start=$(now)
  if timeout "$limit" bash -c 'find "$1" -type f | wc -l >/dev/null && tar -C "$1" -cf - . | cat >/dev/null' _ "$mnt"; then
    end=$(now)
    milliseconds "$start" "$end"
  else
    echo "-1"
  fi
}

peers=(Vondrel fuse-zip archivemount)
{
  echo "| What | Vondrel mount | Peer | Peer's time | Ratio (peer / Vondrel) |"
  echo "|---|---|---|---|---|"
} >"$table"
# A time of -1 stands for a read stopped at the limit: the ratio is then a floor.
row() { awk -v what="$1" -v ours="$2" -v peer="$3" -v theirs="$4" -v limit="$limit" \
  'BEGIN { if (theirs < 0) printf "| %s | %s ms | %s | > %d000 ms (stopped) | > %.1f |\n", what, ours, peer, limit, limit * 1000 / ours;
           else printf "| %s | %s ms | %s | %s ms | %.2f |\n", what, ours, peer, theirs, (ours > 0 ? theirs / ours : 0) }' >>"$table"; }

# Mount time of small, against l (which reads what the mount reads) and the peers on the zip.
declare -A mount_ms
for peer in "${peers[@]}"; do
  archive=$(archive_of "$peer" small)
  mount_ms[$peer]=$(for ((run = 0; run < runs; run++)); do
    start=$(now); mount_with "$peer" "$archive"; end=$(now); take_down
    milliseconds "$start" "$end"
  done | median)
done
list_ms=$(for ((run = 0; run < runs; run++)); do
  start=$(now); "$vondrel" l -q "$work/small.pkg" >/dev/null; end=$(now); milliseconds "$start" "$end"
done | median)
row "mount small" "${mount_ms[Vondrel]}" "Vondrel l -q" "$list_ms"
row "mount small" "${mount_ms[Vondrel]}" "fuse-zip" "${mount_ms[fuse-zip]}"
row "mount small" "${mount_ms[Vondrel]}" "archivemount" "${mount_ms[archivemount]}"

# find and every file read through a fresh mount (its caches empty; the package in the page cache).
for profile in small large; do
  declare -A read_ms=()
  for peer in "${peers[@]}"; do
    archive=$(archive_of "$peer" "$profile")
    read_ms[$peer]=$(for ((run = 0; run < runs; run++)); do
      mount_with "$peer" "$archive"
      took=$(timed_read)
      take_down
      echo "$took"
      # One stopped read stands for them all: the next would be stopped too.
      if [ "$took" = -1 ]; then break; fi
    done | median)
  done
  row "find + tar of $profile" "${read_ms[Vondrel]}" "fuse-zip" "${read_ms[fuse-zip]}"
  row "find + tar of $profile" "${read_ms[Vondrel]}" "archivemount" "${read_ms[archivemount]}"
  if [ "$profile" = large ]; then
    test_ms=$(for ((run = 0; run < runs; run++)); do
      start=$(now); "$vondrel" t -j 2 -q --no-progress "$work/large.pkg" >/dev/null; end=$(now); milliseconds "$start" "$end"
    done | median)
    row "all of large" "${read_ms[Vondrel]}" "Vondrel t -j 2" "$test_ms"
  fi
done

# One 64 KiB read from the middle of large's largest file, on a fresh mount (the read alone: the file
# is opened first), against the library reading that range with an empty cache (what the read
# cannot do without).
read -r name offset size kept library_us < <("$tools/range_read" "$work/large.pkg" 65536 "$runs")
middle_us=$(for ((run = 0; run < runs; run++)); do
  mount_with Vondrel "$work/large.pkg"
  "$tools/range_read" --pread "$mnt/$name" "$offset" "$size"
  take_down
done | median)
awk -v ours="$middle_us" -v lib="$library_us" -v kept="$kept" -v name="$name" \
  'BEGIN { printf "| 64 KiB from the middle of %s, cold | %.1f ms | the library inflating its blocks (%.1f MiB) | %.1f ms | %.2f |\n",
           name, ours / 1000, kept / 1048576, lib / 1000, lib / ours }' >>"$table"

# Peak memory of the server through a whole read: it must not grow with the package.
peak_kib() {
  "/usr/bin/time" -v -o "$work/mount-time.txt" "$vondrel" mount -f "$1" "$mnt" 2>/dev/null &
  local server=$!
  while ! mountpoint -q "$mnt"; do sleep 0.01; done
  read_everything
  take_down
  wait "$server"
  sed -n 's/^\tMaximum resident set size (kbytes): //p' "$work/mount-time.txt"
}
small_kib=$(peak_kib "$work/small.pkg")
large_kib=$(peak_kib "$work/large.pkg")
{
  echo
  printf 'Peak memory of the server through find + tar (default --cache-size 64M): small (%s MiB) %s MiB, large (%s MiB) %s MiB.\n' \
    "$(($(stat -c %s "$work/small.pkg") >> 20))" "$((small_kib / 1024))" \
    "$(($(stat -c %s "$work/large.pkg") >> 20))" "$((large_kib / 1024))"
} >>"$table"

{
  echo "Measured $(date -u +%Y-%m-%d) with \`RUNS=$runs SEED=$seed LIMIT=$limit scripts/bench-mount.sh\` on: $(nproc) cores, Linux $(uname -r); medians."
  echo
  cat "$table"
} >bench/results/latest-mount.md
awk -v table=bench/results/latest-mount.md '
  /<!-- mount-bench:begin/ { print; while ((getline line < table) > 0) print line; skipping = 1; next }
  /<!-- mount-bench:end -->/ { skipping = 0 }
  !skipping' docs/performance.md >docs/performance.md.new && mv docs/performance.md.new docs/performance.md
echo "Updated the mount table in docs/performance.md"
