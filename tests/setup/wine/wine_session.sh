#!/bin/sh
# A Wine session of the build's own: a prefix under STATE and, while started, an Xvfb display
# that the prefix's virtual desktop draws on (so no window manager is needed and closing windows
# never waits for one).
#   wine_session.sh start STATE        create the prefix if needed, start Xvfb and the wineserver
#   wine_session.sh run STATE PROGRAM [ARGUMENT...]
#                                      run a Windows program in the prefix (on the display if started)
#   wine_session.sh stop STATE         end every Wine process of the prefix and the display
set -eu

WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
DESKTOP_SIZE=800x600

action=$1
state=$(mkdir -p "$2" && cd "$2" && pwd)
shift 2

export WINEPREFIX="$state/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
display_file="$state/display"
xvfb_pid_file="$state/xvfb.pid"

xvfb_running() {
  [ -f "$xvfb_pid_file" ] && kill -0 "$(cat "$xvfb_pid_file")" 2>/dev/null
}

# The first run creates the prefix; a lock keeps programs started side by side from racing for it.
ensure_prefix() {
  exec 9>"$state/prefix.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/.vondset-ready" ]; then
    rm -rf "$WINEPREFIX"
    "$WINE" wineboot --init >"$state/wineboot.log" 2>&1 || true
    "$WINE" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null
    "$WINE" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "$DESKTOP_SIZE" /f >/dev/null
    "$WINESERVER" -w
    [ -f "$WINEPREFIX/system.reg" ] || { echo "wine_session: no Wine prefix was made, see $state/wineboot.log" >&2; exit 1; }
    touch "$WINEPREFIX/.vondset-ready"
  fi
  exec 9>&-
}

stop_session() {
  "$WINESERVER" -k 2>/dev/null || true
  if xvfb_running; then
    kill "$(cat "$xvfb_pid_file")"
  fi
  rm -f "$xvfb_pid_file" "$display_file"
}

case $action in
start)
  ensure_prefix
  stop_session
  # Xvfb picks a free display number and writes it to the pipe.
  rm -f "$state/display.fifo"
  mkfifo "$state/display.fifo"
  Xvfb -displayfd 3 -screen 0 "${DESKTOP_SIZE}x24" -nolisten tcp 3>"$state/display.fifo" >"$state/xvfb.log" 2>&1 &
  echo $! >"$xvfb_pid_file"
  number=$(timeout 20 head -n 1 "$state/display.fifo" || true)
  rm -f "$state/display.fifo"
  if [ -z "$number" ]; then
    stop_session
    echo "wine_session: Xvfb did not start, see $state/xvfb.log" >&2
    exit 1
  fi
  echo ":$number" >"$display_file"
  # The wineserver and the virtual desktop's explorer outlive the program that starts them: start
  # them here, with their output going nowhere, so that no test's output is held open by them.
  export DISPLAY=":$number"
  "$WINESERVER" -p </dev/null >/dev/null 2>&1
  "$WINE" rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1
  ;;
run)
  ensure_prefix
  if [ -f "$display_file" ] && xvfb_running; then
    DISPLAY=$(cat "$display_file")
    export DISPLAY
  fi
  exec "$WINE" "$@"
  ;;
stop)
  stop_session
  ;;
*)
  echo "usage: wine_session.sh start|run|stop STATE [PROGRAM ARGUMENT...]" >&2
  exit 2
  ;;
esac
