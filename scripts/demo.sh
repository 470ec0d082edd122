#!/usr/bin/env bash
# Lists, tests and unpacks the shipped sample package in a fresh scratch folder and shows what
# came out; then packs the unpacked folder again like the sample, and shows what came back.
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
echo

# The names of a package in its order, and the fields l --json gives it.
names_of() { "$program" l "$1" | sed '1d;$d' | awk '{print $NF}'; }
fields_of() { "$program" l "$1" --json | sed -n '/"fields"/,/"entries"/p'; }

echo "\$ Vondrel a rebuilt.pkg sample --like sample.pkg"
"$program" a rebuilt.pkg sample --like sample.pkg || status=$?
echo
echo "\$ Vondrel l rebuilt.pkg --json   (its fields)"
fields_of rebuilt.pkg | sed '$d'
if [ "$(names_of sample.pkg)" = "$(names_of rebuilt.pkg)" ] && [ "$(fields_of sample.pkg)" = "$(fields_of rebuilt.pkg)" ]; then
  echo "Names, order and passed-over words came back: the same as sample.pkg's."
else
  echo "rebuilt.pkg differs from sample.pkg in its names, order or fields:" >&2
  diff <(names_of sample.pkg; fields_of sample.pkg) <(names_of rebuilt.pkg; fields_of rebuilt.pkg) >&2 || true
  status=1
fi
echo

# A package that a wrote comes back byte for byte.
echo "\$ Vondrel x rebuilt.pkg -o again -q && Vondrel a again.pkg again --like rebuilt.pkg -q"
"$program" x rebuilt.pkg -o again -q && "$program" a again.pkg again --like rebuilt.pkg -q || status=$?
if cmp -s rebuilt.pkg again.pkg; then
  echo "again.pkg and rebuilt.pkg are identical, byte for byte ($(stat -c %s again.pkg) bytes)."
else
  echo "again.pkg differs from rebuilt.pkg" >&2
  status=1
fi
exit "$status"
