#!/usr/bin/env bash
# Checks the unpacker's layering from its include lines: a folder includes only the folders below
# it, OS headers appear only under platform/, and no shared header branches on the host.
# usage: scripts/check-layers.sh [SOURCE_ROOT]   (default: unpacker/src beside this script)
set -euo pipefail
root=${1:-"$(dirname "$0")/../unpacker/src"}
cd "$root"

# Rank of each layer; a file may include its own layer (a folder and its subfolders) and layers of
# a lower rank, and no two headers may include each other, however indirectly. platform/ is
# beside the layers: it implements host/ and output/ interfaces and may include what they use,
# and nothing outside it includes it.
rank_of() {
  case "$1" in
    app) echo 9 ;;
    extract|extract/pipeline) echo 7 ;;
    write) echo 6 ;;
    output) echo 5 ;;
    names) echo 4 ;;
    host) echo 3 ;;
    format|inflate|deflate) echo 1 ;;
    platform/posix|platform/win32) echo 6 ;;
    .) echo 10 ;;
    *) echo "" ;;
  esac
}

include_pairs=$(mktemp)
trap 'rm -f "$include_pairs"' EXIT
failures=0
fail() {
  echo "check-layers: $1" >&2
  failures=$((failures + 1))
}

while IFS= read -r file; do
  folder=$(dirname "$file")
  folder=${folder#./}
  [ "$folder" = "" ] && folder=.
  own_rank=$(rank_of "$folder")
  [ -n "$own_rank" ] || { fail "$file: the folder $folder is no known layer"; continue; }
  while IFS= read -r included; do
    target=$(dirname "$included")
    if [ "$target" = "." ]; then
      fail "$file: #include \"$included\" does not name its folder"
      continue
    fi
    echo "$file ./$included" >> "$include_pairs"
    [ "$target" = "$folder" ] && continue
    [[ $target == $folder/* || $folder == $target/* ]] && continue
    target_rank=$(rank_of "$target")
    if [ -z "$target_rank" ]; then
      fail "$file: #include \"$included\" names no known layer"
    elif [[ $target == platform/* ]]; then
      [[ $folder == platform/* ]] || fail "$file: #include \"$included\" reaches into a host's implementation"
      [ "${target}" = "${folder}" ] || fail "$file: #include \"$included\" mixes the two hosts"
    elif [ "$target_rank" -ge "$own_rank" ]; then
      fail "$file: #include \"$included\" goes from $folder up or across to $target"
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")

  if [[ $folder != platform/* ]]; then
    os_headers=$(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(windows|winternl|winioctl|ntstatus|shellapi|unistd|fcntl|pthread|iconv|signal|dirent|termios|sys/[a-z_]+)\.h>' "$file" || true)
    [ -z "$os_headers" ] || fail "$file: OS header outside platform/: $os_headers"
    host_branches=$(grep -nE '^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif).*(_WIN32|_WIN64|__linux__|__unix__|__APPLE__|__MINGW)' "$file" || true)
    [ -z "$host_branches" ] || fail "$file: branches on the host outside platform/: $host_branches"
  fi
done < <(find . -name '*.h' -o -name '*.cpp' | sort)

# tsort names the files of a loop on standard error.
if ! loops=$(tsort "$include_pairs" 2>&1 >/dev/null) || [ -n "$loops" ]; then
  fail "includes that go round in a loop: $(echo "$loops" | tr '\n' ' ')"
fi

if [ "$failures" -ne 0 ]; then
  echo "check-layers: $failures fault(s)" >&2
  exit 1
fi
echo "check-layers: every include keeps to its layer"
