# The virtual X server of the tests that open windows (source it; the
# scripts in tests/scripts themselves are the tests, this folder is not).

# start_xvfb WORK SCREEN: starts Xvfb on a free display with a screen of
# SCREEN (e.g. 1024x768x24), sets xvfb_pid, and exports DISPLAY once the
# server has answered a client; false, with Xvfb's messages, when it has
# not within 30 seconds. -noreset: a server that resets when its last client
# leaves refuses the clients that come meanwhile, and SDL 1.2 (DOSBox)
# opens the display, closes it and opens it again at once.
start_xvfb() {
  local work=$1 screen=$2 display=""
  Xvfb -displayfd 3 -noreset -screen 0 "$screen" -nolisten tcp 3>"$work/xvfb.display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 300); do
    # -displayfd writes the number and its line end once the server listens.
    if [ "$(wc -l <"$work/xvfb.display")" -ge 1 ]; then
      display=$(head -1 "$work/xvfb.display")
      xdpyinfo -display ":$display" >/dev/null 2>&1 && break
    fi
    display=""
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$display" ]; then
    echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2
    return 1
  fi
  export DISPLAY=:$display
}
