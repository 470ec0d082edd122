#!/usr/bin/env bash
# The browser's include checker on a small tree: its own headers and the library's public ones
# pass; an engine header, or a name that is neither, is refused.
# usage: viewer_includes_cases.sh CHECK_VIEWER_INCLUDES_SCRIPT
set -euo pipefail
checker=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/src" "$root/res" "$root/preview"
echo '#pragma once' > "$root/src/own.h"
echo '#pragma once' > "$root/res/ids.h"
echo '#pragma once' > "$root/preview/preview.h"

# include line | whether the checker accepts it
cases=(
  '#include "own.h"|pass'
  '#include "ids.h"|pass'
  '#include "preview/preview.h"|pass'
  '#include "vondrel/package.h"|pass'
  '#include <windows.h>|pass'
  '#include "names/shown_name.h"|fail'
  '#include "vondrel/package_state.h"|fail'
  '#include "missing.h"|fail'
)
status=0
for entry in "${cases[@]}"; do
  IFS='|' read -r line expected <<<"$entry"
  printf '%s\n' "$line" > "$root/src/case.cpp"
  if "$checker" "$root" 2>/dev/null; then got=pass; else got=fail; fi
  if [ "$got" != "$expected" ]; then
    echo "viewer_includes_cases: '$line' should $expected, did $got" >&2
    status=1
  fi
done
exit $status
