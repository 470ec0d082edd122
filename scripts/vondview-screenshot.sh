#!/usr/bin/env bash
# Takes the picture of the package browser for the documentation: the real window with the sample
# package open, under Wine on an Xvfb display of its own, copied from the screen by a program of
# ours that writes it as a PNG through WIC.
# usage: scripts/vondview-screenshot.sh [OUTPUT.png]    (default docs/vondview.png; builds what it needs)
set -euo pipefail
cd "$(dirname "$0")/.."
output=$(realpath -m "${1:-docs/vondview.png}")

cmake --preset windows >/dev/null
nice cmake --build --preset windows -j2 --target vondview_picture >/dev/null

build=build/windows
session="$PWD/tests/setup/wine/wine_session.sh"
state="$PWD/$build/screenshot-session"
trap '"$session" stop "$state"' EXIT

"$session" start "$state"
mkdir -p "$(dirname "$output")"
"$session" run "$state" "$build/viewer/vondview_picture.exe" "Z:$output" </dev/null >/dev/null 2>&1
[ -s "$output" ] || { echo "vondview-screenshot: no picture was written" >&2; exit 1; }
echo "wrote $output"
