#!/usr/bin/env bash
# The window's outer frame as a user finds it, with a window manager that
# frames windows (openbox on Xvfb): 640 x 480 outer at the first start, and a
# frame moved and resized by hand comes back where it was left, start after
# start (it came back 20 px higher and 25 taller each time).
#
# Usage: tests/ui/window_frame.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
tessaro=$(realpath "$build/bin/Tessaro")
[ -x "$tessaro" ] || { echo "no Tessaro in $build/bin" >&2; exit 1; }

work=$(mktemp -d /tmp/tessaro-frame-XXXXXX)
xvfb_pid=
wm_pid=
app_pid=
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
  if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "window frame: $*" >&2; exit 1; }
source "$(dirname "$0")/display.sh"
start_display
openbox >"$work/openbox.log" 2>&1 &
wm_pid=$!
sleep 1

export TESSARO_REGISTRY="$work/registry"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime"
# No secret store: the saved key is not what this is about.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb

# The client area as the X server has it: x y width height.
client() {
  xwininfo -id "$window" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /^ *Width/ {w=$NF} /^ *Height/ {h=$NF} END {print x, y, w, h}'
}
# The frame widths of the window manager: left right top bottom.
extents() {
  xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g'
}
start() {
  "$tessaro" >"$work/app.log" 2>&1 &
  app_pid=$!
  window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Tessaro$' | head -n 1) || fail "no window"
  sleep 2 # the window manager frames it, and the frame is put right
}
quit() {
  # The window manager's close (openbox binds it to Alt+F4).
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  sleep 0.5
  xdotool key alt+F4
  wait_for bash -c "! kill -0 $app_pid 2>/dev/null" || fail "Tessaro did not end"
  app_pid=
}

start
read -r l r t b <<<"$(extents)"
read -r x y w h <<<"$(client)"
[ $((w + l + r)) = 640 ] && [ $((h + t + b)) = 480 ] ||
  fail "first start: outer $((w + l + r)) x $((h + t + b)), not 640 x 480"
xdotool windowsize "$window" 700 520
xdotool windowmove "$window" 50 60
sleep 1
left=$(client)
quit
for i in 1 2 3; do
  start
  [ "$(client)" = "$left" ] || fail "start $i: the window is at $(client), it was left at $left"
  quit
done
echo "window frame: 640 x 480 outer at the first start; the frame comes back where it was left"
