#!/usr/bin/env bash
# Takes the picture of the setup window for the README: Vondset.exe beside the real Vondrel.exe,
# under Wine on an Xvfb display of its own, cut to the window.
# usage: scripts/vondset-screenshot.sh [OUTPUT.png]    (default docs/vondset.png; builds what it needs)
set -euo pipefail
cd "$(dirname "$0")/.."
output=${1:-docs/vondset.png}

make --no-print-directory build-windows >/dev/null
scripts/install-deps.sh x11-apps imagemagick fonts-wqy-microhei

build=build/windows
session="$PWD/tests/setup/wine/wine_session.sh"
state="$PWD/$build/screenshot-session"
folder=$(mktemp -d)
cleanup() {
  "$session" stop "$state"
  rm -rf "$folder"
}
trap cleanup EXIT

cp "$build/setup/Vondset.exe" "$build/unpacker/Vondrel.exe" "$folder/"
"$session" start "$state"
display=$(cat "$state/display")
(cd "$folder" && exec "$session" run "$state" Vondset.exe </dev/null >/dev/null 2>&1) &

# The desktop is one plain colour; once something larger than a stray pixel stands on it, the
# window is there. A moment more lets it finish painting.
picture="$folder/desktop.xwd"
for _ in $(seq 60); do
  sleep 0.5
  DISPLAY=$display xwd -root -silent >"$picture"
  size=$(convert "xwd:$picture" -trim -format '%w' info:)
  [ "$size" -gt 100 ] && break
done
[ "$size" -gt 100 ] || { echo "vondset-screenshot: the window did not appear" >&2; exit 1; }
sleep 1
DISPLAY=$display xwd -root -silent >"$picture"
mkdir -p "$(dirname "$output")"
convert "xwd:$picture" -trim +repage -strip "$output"
echo "wrote $output"
