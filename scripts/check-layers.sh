#!/usr/bin/env bash
# Checks the unpacker's layering from its include lines: a folder includes only the folders below
# it, OS headers appear only under platform/ (and the program's own host files, app/host/posix and
# app/host/win32), and no shared header branches on the host. The mount (mount/, built on Linux
# only) sits above the program: it includes the program's files, the public headers and libfuse,
# and OS headers as the program's host files do. The
# library's public API (lib/ beside the source root) sits above the engine and below app/: its
# headers include only each other, its implementation may include the engine, the engine never
# includes it, the program (app/, mount/ and main.cpp) reaches the engine only through the public headers,
# and the examples include nothing but those.
# usage: scripts/check-layers.sh [SOURCE_ROOT]   (default: unpacker/src beside this script)
set -euo pipefail
root=${1:-"$(dirname "$0")/../unpacker/src"}
cd "$root"

# Rank of each layer; a file may include its own layer (a folder and its subfolders) and layers of
# a lower rank, and no two headers may include each other, however indirectly. platform/ is
# beside the layers: it implements host/ and output/ interfaces and may include what they use,
# and nothing outside it includes it.
declare -A rank_of=(
  [mount]=10
  [app]=9 [app/host]=9 [app/host/posix]=9 [app/host/win32]=9
  [vondrel]=8
  [extract]=7 [extract/pipeline]=7
  [write]=6
  [output]=5
  [names]=4
  [host]=3
  [format]=1 [inflate]=1 [deflate]=1
  [platform/posix]=6 [platform/win32]=6
  [.]=10
)

# dirname into REPLY, without a process per call: the loops below see every include of the tree.
folder_of() {
  case "$1" in
    */*) REPLY=${1%/*} ;;
    *) REPLY=. ;;
  esac
}

include_pairs=$(mktemp)
trap 'rm -f "$include_pairs"' EXIT
failures=0
fail() {
  echo "check-layers: $1" >&2
  failures=$((failures + 1))
}

mapfile -t files < <(find . -name '*.h' -o -name '*.cpp' | sort)
for file in "${files[@]}"; do
  folder_of "${file#./}"
  [ -n "${rank_of[$REPLY]:-}" ] || fail "$file: the folder $REPLY is no known layer"
done

# One grep over the tree for each kind of line: a process per file costs more than the checks.
while IFS= read -r line; do
  file=${line%%:*}
  included=${line#*\"}
  included=${included%%\"*}
  folder_of "${file#./}"
  folder=$REPLY
  own_rank=${rank_of[$folder]:-}
  [ -n "$own_rank" ] || continue
  folder_of "$included"
  target=$REPLY
  if [ "$target" = "." ]; then
    fail "$file: #include \"$included\" does not name its folder"
    continue
  fi
  echo "$file ./$included" >&3
  if [[ $folder == app || $folder == app/* || $folder == mount || $file == ./main.cpp ]] &&
     [[ $target != app && $target != app/* && $target != mount && $target != vondrel ]]; then
    fail "$file: #include \"$included\" reaches past the library's public headers into the engine"
    continue
  fi
  [ "$target" = "$folder" ] && continue
  [[ $target == $folder/* || $folder == $target/* ]] && continue
  target_rank=${rank_of[$target]:-}
  if [ -z "$target_rank" ]; then
    fail "$file: #include \"$included\" names no known layer"
  elif [[ $target == platform/* ]]; then
    [[ $folder == platform/* ]] || fail "$file: #include \"$included\" reaches into a host's implementation"
    [ "${target}" = "${folder}" ] || fail "$file: #include \"$included\" mixes the two hosts"
  elif [ "$target_rank" -ge "$own_rank" ]; then
    fail "$file: #include \"$included\" goes from $folder up or across to $target"
  fi
done 3>"$include_pairs" < <(grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*"' "${files[@]}")

outside_platform=()
for file in "${files[@]}"; do
  [[ $file == ./platform/* || $file == ./app/host/posix/* || $file == ./app/host/win32/* || $file == ./mount/* ]] ||
    outside_platform+=("$file")
done
while IFS= read -r line; do
  fail "${line%%:*}: OS header outside platform/: ${line#*:}"
done < <(grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(windows|winternl|winioctl|ntstatus|shellapi|unistd|fcntl|pthread|iconv|signal|dirent|termios|sys/[a-z_]+)\.h>' \
           "${outside_platform[@]}")
while IFS= read -r line; do
  fail "${line%%:*}: branches on the host outside platform/: ${line#*:}"
done < <(grep -HnE '^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif).*(_WIN32|_WIN64|__linux__|__unix__|__APPLE__|__MINGW)' \
           "${outside_platform[@]}")

program_files=()
for file in "${files[@]}"; do
  [[ $file == ./app/* || $file == ./mount/* || $file == ./main.cpp ]] && program_files+=("$file")
done
while IFS= read -r line; do
  fail "${line%%:*}: reaches past the library's public headers into the engine: ${line#*:}"
done < <(grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(extract|write|output|names|host|format|inflate|deflate|platform)/' \
           "${program_files[@]}")

# tsort names the files of a loop on standard error.
if ! loops=$(tsort "$include_pairs" 2>&1 >/dev/null) || [ -n "$loops" ]; then
  fail "includes that go round in a loop: $(echo "$loops" | tr '\n' ' ')"
fi

# The public API and its implementation, and the examples that use it.
lib_root=../lib
if [ -d "$lib_root" ]; then
  while IFS= read -r line; do
    included=${line#*[\"<]}
    included=${included%%[\">]*}
    [[ $included == vondrel/* ]] || fail "${line%%:*}: a public header includes \"$included\", which is not public"
  done < <(grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$lib_root"/include/vondrel/*.h)
  while IFS= read -r line; do
    included=${line#*\"}
    included=${included%%\"*}
    folder_of "$included"
    [ "$REPLY" = . ] && [ -f "$lib_root/src/$included" ] && continue
    [[ $REPLY == vondrel || ( -n "${rank_of[$REPLY]:-}" && $REPLY != platform/* ) ]] ||
      fail "${line%%:*}: #include \"$included\" is neither the API, the engine nor the library's own"
  done < <(grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$lib_root"/src/*.h "$lib_root"/src/*.cpp)
fi
examples_root=../../examples
if [ -d "$examples_root" ]; then
  while IFS= read -r line; do
    fail "${line%%:*}: an example includes more than the public headers: ${line#*:}"
  done < <(grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"|^[[:space:]]*#[[:space:]]*include[[:space:]]*<[a-z_]+/' \
             "$examples_root"/*.cpp | grep -vE 'include[[:space:]]*<vondrel/')
fi

if [ "$failures" -ne 0 ]; then
  echo "check-layers: $failures fault(s)" >&2
  exit 1
fi
echo "check-layers: every include keeps to its layer"
