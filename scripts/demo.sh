#!/usr/bin/env bash
# Unpacks the shipped sample package in a fresh scratch folder and shows what came out.
# usage: scripts/demo.sh PATH/TO/Vondrel
set -euo pipefail

program=$(realpath "$1")
top=$(cd "$(dirname "$0")/.." && pwd)
scratch="$top/demo"
rm -rf "$scratch"
mkdir -p "$scratch"
cp "$top/examples/sample.pkg" "$scratch/"
cd "$scratch"

echo "\$ Vondrel -d sample.pkg     (in $scratch)"
status=0
"$program" -d sample.pkg || status=$?
echo "(exit status $status)"
echo
echo "Extracted tree:"
find sample -print | sort | while read -r path; do
  if [ -d "$path" ]; then echo "  $path/"; else printf '  %-28s %8d bytes\n' "$path" "$(stat -c %s "$path")"; fi
done
exit "$status"
