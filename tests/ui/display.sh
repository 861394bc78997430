# Sourced by the window's shell tests: a display of their own.

# Waits up to 60 seconds for the shell test "$@" to hold.
wait_for() {
  for _ in $(seq 600); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# Starts Xvfb on a free display (it tells the number through fd 3), exports
# DISPLAY and sets xvfb_pid; its log goes to "$work/xvfb.log". Calls the
# caller's fail on an error.
start_display() {
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  wait_for test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$(head -n 1 "$work/display")"
  wait_for xdotool getdisplaygeometry >/dev/null 2>&1 || fail "display $DISPLAY does not answer"
}
