#!/usr/bin/env bash
# Lists, tests and unpacks the shipped sample package in a fresh scratch folder and shows what
# came out.
# usage: scripts/demo.sh PATH/TO/Vondrel
set -euo pipefail

program=$(realpath "$1")
top=$(cd "$(dirname "$0")/.." && pwd)
scratch="$top/demo"
rm -rf "$scratch"
mkdir -p "$scratch"
cp "$top/examples/sample.pkg" "$scratch/"
cd "$scratch"

status=0
for command in "l sample.pkg" "t sample.pkg"; do
  echo "\$ Vondrel $command     (in $scratch)"
  # shellcheck disable=SC2086  # the words of the command are meant to split
  "$program" $command || status=$?
  echo
done

echo "\$ Vondrel -d sample.pkg"
"$program" -d sample.pkg || status=$?
echo "(exit status $status)"
echo
echo "Extracted tree:"
find sample -print | sort | while read -r path; do
  if [ -d "$path" ]; then echo "  $path/"; else printf '  %-28s %8d bytes\n' "$path" "$(stat -c %s "$path")"; fi
done
exit "$status"
