#!/bin/bash
# End-to-end test of the window backend under a virtual X server (Xvfb, with
# openbox as the window manager so that full screen works):
#   - without a display the program says how to run headless and fails;
#   - the window opens at 640 x 480 and shows what the machine composes (the
#     same screen a headless run records at that moment);
#   - Alt+Enter toggles full screen and never reaches the program;
#   - Enter, then Space, run the intro to its end with exit code 0 in time;
#   - closing the window ends the program with exit code 0 at once;
#   - an interrupt from the terminal is Ctrl+Break: exit code 255.
# Usage: window_test.sh BUILD_DIR
set -u

build=${1:?usage: window_test.sh BUILD_DIR}
exe=$build/bbsintro
[ -x "$exe" ] || { echo "window_test: no executable at $exe" >&2; exit 1; }
for tool in Xvfb openbox xdotool import convert compare; do
  command -v $tool >/dev/null || { echo "window_test: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
# The intro rewrites its own last byte on Enter: run a copy, never the build's.
cp "$exe" "$work/bbsintro" && exe=$work/bbsintro
xvfb_pid="" wm_pid="" intro_pid=""
cleanup() {
  for pid in $intro_pid $wm_pid $xvfb_pid; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# ---- No display at all: one clear line, a non-zero exit, nothing else. ----
env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u INTRO_DISPLAY INTRO_SOUND=none \
  timeout 10 "$exe" >"$work/nodisplay.out" 2>"$work/nodisplay.err"
code=$?
if [ $code -eq 0 ] || [ $code -eq 124 ]; then
  fail "without a display the exit code is $code"
elif [ "$(wc -l <"$work/nodisplay.err")" -ne 1 ] || ! grep -q 'INTRO_DISPLAY=headless' "$work/nodisplay.err"; then
  fail "without a display stderr is not one line naming INTRO_DISPLAY=headless:"; cat "$work/nodisplay.err" >&2
else
  pass "no display: exit $code, '$(cat "$work/nodisplay.err")'"
fi

# ---- The virtual display. -displayfd picks a free display and says when ready. ----
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "window_test: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(head -1 "$work/display")
unset WAYLAND_DISPLAY
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done

export INTRO_SOUND=none
unset INTRO_KEYS INTRO_RECORD INTRO_DISPLAY

# Starts the intro in a window; sets intro_pid, window and started (seconds).
start_intro() {
  "$exe" >"$work/intro.out" 2>"$work/intro.err" &
  intro_pid=$!
  started=$(date +%s.%N)
  window=$(timeout 10 xdotool search --sync --onlyvisible --name '^bbsintro$' 2>/dev/null | head -1)
  [ -n "$window" ]
}
# Waits up to $1 seconds for the intro to end; sets code (124 when it did not).
wait_intro() {
  local limit=$1
  for _ in $(seq $((limit * 10))); do
    kill -0 "$intro_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$intro_pid" 2>/dev/null; then
    kill -9 "$intro_pid"; wait "$intro_pid" 2>/dev/null; code=124
  else
    wait "$intro_pid"; code=$?
  fi
  intro_pid=""
}
client_size() { xdotool getwindowgeometry "$window" | awk '/Geometry/ {print $2}'; }
# Sleeps until $1 seconds after the start.
sleep_until() { sleep "$(echo "$started + $1 - $(date +%s.%N)" | bc | sed 's/^-.*/0/')"; }
# How many pixels of the window's picture $1 differ from the recorded frame
# $2 scaled to 640 x 480 by nearest neighbour, as the window scales it.
differing_pixels() {
  convert "$2" -sample '640x480!' "$work/expected.png"
  compare -metric AE "$1" "$work/expected.png" null: 2>&1 | sed 's/ .*//'
}
# Up to 1% may differ: a blink of the cursor or of a character.
same_picture() { [ "$(echo "$1 <= 3072" | bc)" = 1 ]; }

# What the machine composes 4.5 s after it starts, recorded headless.
INTRO_DISPLAY=headless INTRO_RECORD="$work/frames" INTRO_KEYS="5:Esc" timeout 60 "$exe" >/dev/null 2>&1
reference=$work/frames/frame-000315.png
[ -f "$reference" ] || { echo "window_test: the headless run recorded no frame 315" >&2; exit 1; }

# ---- The window: its size, its picture, Alt+Enter, then the run to the end. ----
if ! start_intro; then
  fail "no window appeared within 10 s"; cat "$work/intro.err" >&2
else
  [ "$(client_size)" = "640x480" ] && pass "the window opens at 640x480" ||
    fail "the window opens at $(client_size), not 640x480"

  sleep_until 4.5
  import -window "$window" "$work/window.png"
  d=$(differing_pixels "$work/window.png" "$reference")
  if same_picture "$d"; then
    pass "the window shows the machine's screen ($d pixels differ)"
  else
    fail "the window differs from the recorded screen at 4.5 s in $d pixels"
  fi

  # Alt+Enter goes to full screen and back; the program sees no key, so it
  # neither ends nor leaves its screen.
  xdotool key --clearmodifiers alt+Return; sleep 1
  [ "$(client_size)" = "1024x768" ] && pass "Alt+Enter goes full screen" ||
    fail "after Alt+Enter the window is $(client_size), not 1024x768"
  xdotool key --clearmodifiers alt+Return; sleep 1
  [ "$(client_size)" = "640x480" ] && pass "Alt+Enter again goes back to the window" ||
    fail "after the second Alt+Enter the window is $(client_size)"
  import -window "$window" "$work/window2.png"
  d=$(differing_pixels "$work/window2.png" "$reference")
  if kill -0 "$intro_pid" 2>/dev/null && same_picture "$d"; then
    pass "Alt+Enter did not reach the program"
  else
    fail "Alt+Enter reached the program (running: $(kill -0 "$intro_pid" 2>/dev/null && echo yes || echo no), $d pixels differ)"
  fi

  # Enter confirms the configuration screen (or ends a program that ends on
  # any key); Space, typed early, ends the scroller as soon as it runs.
  xdotool key Return
  sleep 1
  kill -0 "$intro_pid" 2>/dev/null && xdotool key space
  wait_intro 30
  [ $code -eq 0 ] && pass "Enter, Space: the intro ended with exit code 0" ||
    fail "Enter, Space: exit code $code"; [ $code -eq 0 ] || cat "$work/intro.err" >&2
fi

# ---- Closing the window ends the program at once, as a normal end. ----
if start_intro; then
  sleep 1
  closed=$(date +%s.%N)
  xdotool key --clearmodifiers alt+F4  # openbox closes the window
  wait_intro 5
  took=$(echo "$(date +%s.%N) - $closed" | bc)
  [ $code -eq 0 ] && pass "closing the window: exit code 0 after ${took}s" ||
    fail "closing the window: exit code $code"
else
  fail "no window appeared for the close test"
fi

# ---- An interrupt from the terminal is Ctrl+Break: exit code 255. ----
if start_intro; then
  sleep 1
  kill -INT "$intro_pid"
  wait_intro 5
  [ $code -eq 255 ] && pass "SIGINT: exit code 255" || fail "SIGINT: exit code $code, not 255"
else
  fail "no window appeared for the interrupt test"
fi

[ $failures -eq 0 ] && echo "window_test: all passed" || echo "window_test: $failures failed" >&2
exit $((failures > 0))
