#!/usr/bin/env bash
# The layer checker on a small tree: the program (app/, mount/ and main.cpp) may include its own
# files, the public headers and system headers (mount/ the OS's too); each include that reaches into the engine is refused.
# usage: program_includes_cases.sh CHECK_LAYERS_SCRIPT
set -euo pipefail
checker=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/src/app/host/posix" "$root/src/names" "$root/src/vondrel" "$root/src/mount"
echo '#pragma once' > "$root/src/names/shown_name.h"
echo '#pragma once' > "$root/src/vondrel/walk.h"
echo '#pragma once' > "$root/src/app/report.h"

# file | include line | whether the checker accepts it
cases=(
  'app/a.cpp|#include "app/report.h"|pass'
  'app/a.cpp|#include "vondrel/walk.h"|pass'
  'app/a.cpp|#include <string>|pass'
  'app/a.cpp|#include <CLI/CLI.hpp>|pass'
  'app/host/posix/b.cpp|#include "vondrel/walk.h"|pass'
  'main.cpp|#include "app/report.h"|pass'
  'app/a.cpp|#include "names/shown_name.h"|fail'
  'app/host/posix/b.cpp|#include "names/shown_name.h"|fail'
  'app/a.cpp|#include <names/shown_name.h>|fail'
  'main.cpp|#include "names/shown_name.h"|fail'
  'main.cpp|#include <host/host_arguments.h>|fail'
  'mount/c.cpp|#include "app/report.h"|pass'
  'mount/c.cpp|#include "vondrel/walk.h"|pass'
  'mount/c.cpp|#include <unistd.h>|pass'
  'mount/c.cpp|#include <fuse3/fuse_lowlevel.h>|pass'
  'mount/c.cpp|#include "names/shown_name.h"|fail'
)
status=0
for entry in "${cases[@]}"; do
  IFS='|' read -r file line expected <<<"$entry"
  rm -f "$root/src/app/a.cpp" "$root/src/app/host/posix/b.cpp" "$root/src/main.cpp" "$root/src/mount/c.cpp"
  printf '%s\n' "$line" > "$root/src/$file"
  if "$checker" "$root/src" >/dev/null 2>"$root/errors"; then got=pass; else got=fail; fi
  if [ "$got" != "$expected" ]; then
    echo "$file with '$line': expected $expected, got $got" >&2
    cat "$root/errors" >&2
    status=1
  elif [ "$got" = fail ] && ! grep -q "past the library's public headers" "$root/errors"; then
    echo "$file with '$line': refused for another reason:" >&2
    cat "$root/errors" >&2
    status=1
  fi
done
exit "$status"
