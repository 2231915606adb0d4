#!/bin/bash
# End-to-end test of the window backend under a virtual 1920 x 1080 X server
# (Xvfb, with openbox as the window manager):
#   - without a display the program says how to run headless and fails;
#   - with no audio device it says in one line that it runs silently;
#   - the window opens at its default size, 1280 x 960 on this desktop, and
#     shows what the machine composes (the screen a headless run records at
#     that moment, sharply scaled);
#   - Alt+Enter and F11 toggle full screen and never reach the program;
#   - Enter, then Space, run the intro to its end with exit code 0, with the
#     Sound Blaster 16 on SDL's dummy audio driver and nothing on stderr;
#   - closing the window ends the program with exit code 0 at once, and so
#     does its X client being killed from outside (xdotool windowkill);
#   - an interrupt from the terminal is Ctrl+Break: exit code 255;
#   - full screen without a window manager covers the desktop.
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

# ---- The virtual display. ----
source "$(dirname "$0")/lib/xvfb.sh"
start_xvfb "$work" 1920x1080x24 || exit 1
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
sleep_until() { sleep "$(awk -v s="$started" -v a="$1" -v n="$(date +%s.%N)" 'BEGIN { d = s + a - n; print (d > 0 ? d : 0) }')"; }
# How many pixels of the window's picture $1 differ by more than a fifth of
# full scale from the recorded frame $2 sharply scaled to 1280 x 960 (whole
# enlargement, then linear filtering, as the window scales it).
differing_pixels() {
  convert "$2" -filter point -resize '1440x800!' -filter triangle -resize '1280x960!' "$work/expected.png"
  compare -metric AE -fuzz 20% "$1" "$work/expected.png" null: 2>&1 | sed 's/ .*//'
}
# Up to 1% may differ: a blink of the cursor or of a character.
same_picture() { [ "$1" -le 12288 ]; }

# What the machine composes 4.5 s after it starts, recorded headless.
INTRO_DISPLAY=headless INTRO_RECORD="$work/frames" INTRO_KEYS="5:Esc" timeout 60 "$exe" >/dev/null 2>&1
reference=$work/frames/frame-000315.png
[ -f "$reference" ] || { echo "window_test: the headless run recorded no frame 315" >&2; exit 1; }

# ---- The window: its size, its picture, Alt+Enter, then the run to the end. ----
if ! start_intro; then
  fail "no window appeared within 10 s"; cat "$work/intro.err" >&2
else
  [ "$(client_size)" = "1280x960" ] && pass "the window opens at 1280x960" ||
    fail "the window opens at $(client_size), not 1280x960"

  sleep_until 4.5
  import -window "$window" "$work/window.png"
  d=$(differing_pixels "$work/window.png" "$reference")
  if same_picture "$d"; then
    pass "the window shows the machine's screen ($d pixels differ)"
  else
    fail "the window differs from the recorded screen at 4.5 s in $d pixels"
  fi

  # Alt+Enter and F11 go to full screen and back; the program sees no key,
  # so it neither ends nor leaves its screen.
  for toggle in alt+Return F11; do
    xdotool key --clearmodifiers $toggle; sleep 1
    [ "$(client_size)" = "1920x1080" ] && pass "$toggle goes full screen" ||
      fail "after $toggle the window is $(client_size), not 1920x1080"
    xdotool key --clearmodifiers $toggle; sleep 1
    [ "$(client_size)" = "1280x960" ] && pass "$toggle again goes back to the window" ||
      fail "after the second $toggle the window is $(client_size)"
  done
  import -window "$window" "$work/window2.png"
  d=$(differing_pixels "$work/window2.png" "$reference")
  if kill -0 "$intro_pid" 2>/dev/null && same_picture "$d"; then
    pass "Alt+Enter did not reach the program"
  else
    fail "Alt+Enter reached the program (running: $(kill -0 "$intro_pid" 2>/dev/null && echo yes || echo no), $d pixels differ)"
  fi
  kill "$intro_pid"; wait "$intro_pid" 2>/dev/null; intro_pid=""
fi

# ---- With the Sound Blaster 16 on SDL's dummy audio device, to the end. ----
if SDL_AUDIODRIVER=dummy INTRO_SOUND=sb16 start_intro; then
  # Enter confirms the configuration screen (or ends a program that ends on
  # any key); Space, typed early, ends the scroller as soon as it runs.
  sleep 1
  xdotool key Return
  sleep 1
  kill -0 "$intro_pid" 2>/dev/null && xdotool key space
  wait_intro 30
  [ $code -eq 0 ] && pass "sb16, Enter, Space: the intro ended with exit code 0" ||
    fail "sb16, Enter, Space: exit code $code"; [ $code -eq 0 ] || cat "$work/intro.err" >&2
  [ -s "$work/intro.err" ] && { fail "with an audio device the intro printed on stderr:"; cat "$work/intro.err" >&2; }
else
  fail "no window appeared for the sb16 run"
fi

# ---- No audio device: one line, nothing from the libraries. ----
if SDL_AUDIODRIVER=alsa AUDIODEV=no-such-device INTRO_SOUND=sb16 start_intro; then
  sleep 1
  kill "$intro_pid"; wait "$intro_pid" 2>/dev/null; intro_pid=""
  if [ "$(wc -l <"$work/intro.err")" -eq 1 ] && grep -q 'runs silently' "$work/intro.err"; then
    pass "no audio device: '$(cat "$work/intro.err")'"
  else
    fail "no audio device: stderr is not one line saying the intro runs silently:"; cat "$work/intro.err" >&2
  fi
else
  fail "no window appeared for the no-audio run"
fi

# ---- Closing the window ends the program at once, as a normal end. ----
if start_intro; then
  sleep 1
  closed=$(date +%s.%N)
  xdotool key --clearmodifiers alt+F4  # openbox closes the window
  wait_intro 5
  took=$(awk -v a="$closed" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
  [ $code -eq 0 ] && pass "closing the window: exit code 0 after ${took}s" ||
    fail "closing the window: exit code $code"
else
  fail "no window appeared for the close test"
fi

# ---- The window's X client killed from outside: as closed, and no X error. ----
if start_intro; then
  sleep 1
  xdotool windowkill "$window"
  wait_intro 5
  if [ $code -eq 0 ] && ! grep -qi 'X Error\|XIO\|BadWindow' "$work/intro.err" && grep -q 'Sound Configuration' "$work/intro.out"; then
    pass "window killed from outside: exit code 0, the screen printed, no X error"
  else
    fail "window killed from outside: exit code $code"; cat "$work/intro.err" >&2
  fi
else
  fail "no window appeared for the kill test"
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

# ---- Without a window manager, full screen covers the desktop itself. ----
# The server does not reset (lib/xvfb.sh), so the root window still names
# the dead manager's check window: a bare server names none.
kill "$wm_pid"; wait "$wm_pid" 2>/dev/null; wm_pid=""
xprop -root -remove _NET_SUPPORTING_WM_CHECK
if INTRO_DISPLAY=fullscreen start_intro; then
  sleep 1
  [ "$(client_size)" = "1920x1080" ] && pass "full screen without a window manager" ||
    fail "full screen without a window manager is $(client_size), not 1920x1080"
  xdotool key --clearmodifiers F11; sleep 1
  [ "$(client_size)" = "1280x960" ] && pass "F11 without a window manager goes back to the window" ||
    fail "F11 without a window manager gives $(client_size), not 1280x960"
  kill "$intro_pid"; wait "$intro_pid" 2>/dev/null; intro_pid=""
else
  fail "no window appeared without a window manager"
fi

[ $failures -eq 0 ] && echo "window_test: all passed" || echo "window_test: $failures failed" >&2
exit $((failures > 0))
