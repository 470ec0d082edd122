#!/usr/bin/env bash
# The bytes a writes may depend on nothing of the host: packs one folder (ASCII names) with the
# Linux program and with the Windows program under Wine, with each option that changes what is
# written and at several thread counts, and compares the packages byte for byte. Each tree's zlib
# program is compared with the other's too (its compressor gives other bytes than libdeflate's).
# usage: scripts/same-package-on-both-hosts.sh LINUX_BUILD WINDOWS_BUILD
set -euo pipefail

linux_build=$(realpath "$1")
windows_build=$(realpath "$2")
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The sample's files, and files that reach the writer's other paths: several blocks (one of them
# not compressible, so stored as it is), an empty file, a deeper folder, names that sort apart
# from their listing order.
"$linux_build/unpacker/Vondrel" x "$top/examples/sample.pkg" -o folder -q >/dev/null
cp "$top/examples/sample.pkg" like.pkg
mkdir -p folder/deep/er/still folder/Upper
head -c 2500000 /dev/urandom >folder/deep/noise.bin
head -c 3000000 <(yes 'a line that compresses well, again and again') >folder/deep/er/still/text.txt
: >folder/deep/empty.dat
for name in b a B A _ 0 z; do echo "$name" >"folder/Upper/$name.txt"; done

failures=0
compare() {
  local label=$1 linux_program=$2 windows_program=$3
  shift 3
  rm -f linux.pkg
  "$linux_program" a linux.pkg folder -q "$@" >/dev/null
  for threads in 1 2 8; do
    rm -f windows.pkg
    "$windows_build/wine-run" "$windows_program" a windows.pkg folder -q -j "$threads" "$@" </dev/null >/dev/null
    if cmp -s linux.pkg windows.pkg; then
      echo "same bytes: $label, -j $threads under Wine"
    else
      echo "different bytes: $label, -j $threads under Wine: $(cmp linux.pkg windows.pkg 2>&1 || true)" >&2
      failures=$((failures + 1))
    fi
  done
}

for inflater in "" zlib/; do
  linux_program="$linux_build/unpacker/${inflater}Vondrel"
  windows_program="$windows_build/unpacker/${inflater}Vondrel.exe"
  label=${inflater:-libdeflate/}
  compare "${label%/} a" "$linux_program" "$windows_program"
  compare "${label%/} a -m 0" "$linux_program" "$windows_program" -m 0
  compare "${label%/} a -m 12" "$linux_program" "$windows_program" -m 12
  compare "${label%/} a --package-version 1" "$linux_program" "$windows_program" --package-version 1
  compare "${label%/} a --like" "$linux_program" "$windows_program" --like like.pkg
done

if [ "$failures" -ne 0 ]; then
  echo "same-package-on-both-hosts: $failures package(s) differ between the hosts" >&2
  exit 1
fi
