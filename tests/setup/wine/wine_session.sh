#!/bin/sh
# A Wine session for the window tests: a prefix of their own under STATE and, while started, an
# Xvfb display that the prefix's virtual desktop draws on (no window manager is needed, and closing
# a window never waits for one).
#   wine_session.sh start STATE        make the prefix if needed, start Xvfb, the wineserver and the desktop
#   wine_session.sh run STATE PROGRAM [ARGUMENT...]
#                                      run a Windows program in the prefix, on the display once started
#   wine_session.sh stop STATE         end every Wine process of the prefix, and the display
set -eu

here=$(cd "$(dirname "$0")" && pwd)
wine_run="$here/../../../scripts/wine-run.sh"
WINESERVER=/usr/lib/wine/wineserver
DESKTOP_SIZE=800x600

action=$1
state=$(mkdir -p "$2" && cd "$2" && pwd)
shift 2

export WINEPREFIX="$state/prefix"
unset DISPLAY WAYLAND_DISPLAY
display_file="$state/display"
xvfb_pid_file="$state/xvfb.pid"

xvfb_running() {
  [ -f "$xvfb_pid_file" ] && kill -0 "$(cat "$xvfb_pid_file")" 2>/dev/null
}

# wine-run.sh makes the prefix on first use. Every program of the prefix then opens its windows on
# the one virtual desktop, and the interface font falls back on a Chinese font for Chinese text, as
# it does on Windows (Debian's fonts-wqy-microhei, when installed).
configure_prefix() {
  exec 9>"$state/prefix-settings.lock"
  flock 9
  if [ ! -e "$state/prefix-settings.ready" ]; then
    set_value() { "$wine_run" "$WINEPREFIX" reg add "$@" /f >/dev/null; }
    set_value 'HKCU\Software\Wine\Explorer' /v Desktop /d Default
    set_value 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "$DESKTOP_SIZE"
    for font in Tahoma 'Tahoma Bold'; do
      set_value 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v "$font" /t REG_MULTI_SZ \
        /d 'wqy-microhei.ttc,WenQuanYi Micro Hei'
    done
    # Wine draws the caption buttons with its Marlett font, which it does not find in Debian's
    # fonts-wine by itself; a copy in the prefix's Fonts folder is found.
    if [ -f /usr/share/wine/fonts/marlett.ttf ]; then
      cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
    fi
    "$WINESERVER" -w
    touch "$state/prefix-settings.ready"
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
  configure_prefix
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
  # The wineserver and the desktop's explorer outlive the program that starts them: start them
  # here, with their output going nowhere, so that they hold no test's output open.
  export DISPLAY=":$number"
  "$WINESERVER" -p </dev/null >/dev/null 2>&1
  "$wine_run" "$WINEPREFIX" rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1
  ;;
run)
  configure_prefix
  if [ -f "$display_file" ] && xvfb_running; then
    DISPLAY=$(cat "$display_file")
    export DISPLAY
  fi
  exec "$here/../../../scripts/wine-test-run.sh" "$WINEPREFIX" "$@"
  ;;
stop)
  stop_session
  ;;
*)
  echo "usage: wine_session.sh start|run|stop STATE [PROGRAM ARGUMENT...]" >&2
  exit 2
  ;;
esac
