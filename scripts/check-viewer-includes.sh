#!/usr/bin/env bash
# The package browser is a client of the library like any other: every quoted include of its
# window code names one of its own files or a public header of the library (vondrel/...), never the
# engine under unpacker/src.
# usage: scripts/check-viewer-includes.sh [VIEWER_FOLDER]   (default viewer/ beside this script)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "${1:-$here/../viewer}" && pwd)
public=$here/../unpacker/lib/include
status=0
while IFS= read -r file; do
  line_number=0
  while IFS= read -r line; do
    line_number=$((line_number + 1))
    [[ $line =~ ^#include\ \"([^\"]+)\" ]] || continue
    header=${BASH_REMATCH[1]}
    if [[ $header == vondrel/* ]]; then
      [ -f "$public/$header" ] && continue
    else
      for base in "$(dirname "$file")" "$root/src" "$root/res" "$root"; do
        [ -f "$base/$header" ] && continue 2
      done
    fi
    echo "${file#"$root"/}:$line_number: \"$header\" is neither the browser's own nor a public header of the library" >&2
    status=1
  done <"$file"
done < <(find "$root" -path "$root/tools" -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sort)
exit $status
