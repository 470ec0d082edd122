#!/usr/bin/env bash
# Takes the picture of a file manager's right-click menu on a package for the README: the build
# installed per user into a scratch home, Thunar with the custom actions docs/linux.md describes, on an
# Xvfb display of its own, cut to the window.
# usage: scripts/linux-menu-screenshot.sh [OUTPUT.png]    (default docs/linux-menu.png)
set -euo pipefail
cd "$(dirname "$0")/.."
output=$(realpath -m -- "${1:-docs/linux-menu.png}")

make --no-print-directory build >/dev/null
scripts/install-deps.sh thunar dbus xvfb xdotool x11-apps imagemagick shared-mime-info

scratch=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  rm -rf -- "$scratch"
}
trap cleanup EXIT

home="$scratch/home"
games="$scratch/games"
mkdir -p "$home/.config/Thunar" "$games"
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config"
export XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" XDG_DATA_DIRS=/usr/share
cmake --install build/linux --prefix "$home/.local" >/dev/null
cp examples/sample.pkg "$games/pack01.pkg"
cp examples/sample.pkg "$games/music.pkg"
cat >"$home/.config/Thunar/uca.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<actions>
<action>
  <icon>archive-extract</icon>
  <name>Extract here</name>
  <unique-id>1-vondrel-extract-here</unique-id>
  <command>$home/.local/bin/vondrel-extract %F</command>
  <description>Extract the game package into a folder beside it</description>
  <patterns>*.pkg</patterns>
  <other-files/>
</action>
<action>
  <icon>archive-extract</icon>
  <name>Extract to…</name>
  <unique-id>2-vondrel-extract-to</unique-id>
  <command>$home/.local/bin/vondrel-extract --choose %F</command>
  <description>Extract the game packages into a folder of your choice</description>
  <patterns>*.pkg</patterns>
  <other-files/>
</action>
</actions>
EOF

Xvfb -displayfd 3 -screen 0 800x520x24 -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [[ -s $scratch/display ]] && break; sleep 0.1; done
export DISPLAY=":$(cat "$scratch/display")"

# Thunar warns across its window when it runs as root; the picture shows an ordinary user's.
as_user=()
if [[ $(id -u) -eq 0 ]]; then
  chmod 755 "$scratch"
  chown -R 65534:65534 "$home" "$games"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
"${as_user[@]}" dbus-run-session -- thunar "$games" >/dev/null 2>&1 &

for _ in $(seq 100); do
  xdotool search --onlyvisible --class Thunar >/dev/null 2>&1 && break
  sleep 0.1
done
sleep 2
# Select pack01.pkg (the second icon), then open its menu.
xdotool mousemove 310 145 click 1
sleep 0.5
xdotool click 3
sleep 2
# GTK draws the menu in a window of a visual of its own, which a capture of the root window shows
# black: the menu is captured by itself and laid over the screen where it stands.
menu=""
for window in $(xdotool search --onlyvisible --class Thunar); do
  eval "$(xdotool getwindowgeometry --shell "$window")"
  if ((X > 0 && Y > 0 && WIDTH > 100 && HEIGHT > 100)); then
    menu=$window menu_at="+$X+$Y"
  fi
done
[[ -n $menu ]] || { echo "linux-menu-screenshot: the menu did not open" >&2; exit 1; }
xwd -root -silent >"$scratch/screen.xwd"
xwd -id "$menu" -silent >"$scratch/menu.xwd"
mkdir -p "$(dirname "$output")"
convert "xwd:$scratch/screen.xwd" "xwd:$scratch/menu.xwd" -geometry "$menu_at" -composite \
  -trim +repage -strip "$output"
echo "wrote $output"
