#!/bin/bash
# What the intro costs in a window under a virtual X server, measured from
# outside the process (/proc/PID/stat, /proc/PID/status, screenshots):
#   - processor time of the scroller over 20 s in a 640 x 480 window, and of
#     DOSBox running the same frame loop (bench/band.asm: wait for the
#     retrace, scroll a 320 x 28 band, copy it to the screen, test the
#     keyboard) in the same X server at the same moment;
#   - the scroller in a 1280 x 960 window, and the idle configuration screen;
#   - peak resident memory (VmHWM) of the 640 x 480 run;
#   - start to the first frame in the window (first_frame.py), median of 5,
#     at 640 x 480 and at 1280 x 960.
# Prints each in cores (processor seconds per second), MB or ms.
# Usage: window_cpu.sh BUILD_DIR
# The intro's sound card is INTRO_SOUND from the environment (default none),
# on SDL's dummy audio driver. Installs what it needs (install-deps.sh bench).
set -u

build=${1:?usage: window_cpu.sh BUILD_DIR}
exe=$build/bbsintro
. "$(dirname "$0")/../tests/scripts/lib/xvfb.sh"
band_source=$(dirname "$0")/band.asm
seconds=20
[ -x "$exe" ] || { echo "window_cpu: no executable at $exe" >&2; exit 1; }
"$(dirname "$0")"/../scripts/install-deps.sh bench >/dev/null
first_frame_reader=$(dirname "$0")/first_frame.py
for tool in Xvfb xdotool nasm dosbox python3; do
  command -v $tool >/dev/null || { echo "window_cpu: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
# The intro rewrites its own last byte on Enter: run a copy, never the build's.
cp "$exe" "$work/bbsintro" && exe=$work/bbsintro
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

ticks_per_second=$(getconf CLK_TCK)
now() { date +%s.%N; }
# utime + stime of a process, all its threads, in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
sleep_until() { sleep "$(awk -v t="$1" -v n="$(now)" 'BEGIN { d = t - n; print (d > 0 ? d : 0) }')"; }
# Processor use of process $1 over $seconds s from time $2, in cores.
measure() {
  local pid=$1 from=$2 before after
  sleep_until "$from"
  before=$(cpu_ticks "$pid") || return 1
  sleep $seconds
  after=$(cpu_ticks "$pid") || return 1
  awk -v a="$after" -v b="$before" -v t="$ticks_per_second" -v s=$seconds 'BEGIN { printf "%.4f", (a - b) / t / s }'
}

# A virtual X server of the given size; sets DISPLAY.
start_x() {
  start_xvfb "$work" "$1"x24 || exit 1
  pids+=("$xvfb_pid")
}
unset WAYLAND_DISPLAY
export SDL_AUDIODRIVER=dummy INTRO_SOUND=${INTRO_SOUND:-none}

# The keys to the scroller: the configuration screen's fastest rate with a
# card, Enter without.
if [ "$INTRO_SOUND" = none ]; then
  to_scroller="0.5:Enter"
else
  to_scroller="0.5:Right 0.6:Down 0.7:Down 0.8:Down 0.9:Down 1:Down 1.1:Down 1.2:Enter"
fi
scroller_from=16  # the screen, the logo and the picture come first

# Starts the intro with keys $1; sets intro and started.
start_intro() {
  INTRO_DISPLAY=window INTRO_KEYS="$1" "$exe" >/dev/null 2>"$work/intro.err" &
  intro=$!
  pids+=($intro)
  started=$(now)
  timeout 10 xdotool search --sync --onlyvisible --name '^bbsintro$' >/dev/null ||
    { echo "window_cpu: the intro's window did not appear" >&2; cat "$work/intro.err" >&2; exit 1; }
}
stop() { kill "$1" 2>/dev/null; wait "$1" 2>/dev/null; }

# ---- 640 x 480 (the default on a 1024 x 768 desktop), beside DOSBox. ----
start_x 1024x768
mkdir "$work/c"
nasm -f bin -o "$work/c/BAND.COM" "$band_source" || exit 1
cat >"$work/dosbox.conf" <<CONF
[sdl]
fullscreen=false
output=surface
[render]
scaler=normal2x
aspect=true
[mixer]
nosound=true
[autoexec]
mount c "$work/c"
c:
band.com 4200
exit
CONF
start_intro "$to_scroller"
dosbox -conf "$work/dosbox.conf" -noconsole >/dev/null 2>&1 &
dosbox=$!
pids+=($dosbox)
timeout 10 xdotool search --sync --onlyvisible --class dosbox >/dev/null ||
  { echo "window_cpu: DOSBox's window did not appear" >&2; exit 1; }
from=$(awk -v s="$started" -v f=$scroller_from 'BEGIN { printf "%.6f", s + f }')
measure $dosbox "$from" >"$work/dosbox.cores" &
intro_cores=$(measure $intro "$from") || { echo "window_cpu: the intro ended early" >&2; exit 1; }
wait $!
dosbox_cores=$(cat "$work/dosbox.cores")
peak_kb=$(awk '/VmHWM/ {print $2}' "/proc/$intro/status")
stop $intro
stop $dosbox

# ---- The idle configuration screen at 640 x 480. ----
start_intro ""
idle_cores=$(measure $intro "$(awk -v s="$started" 'BEGIN { printf "%.6f", s + 2 }')")
stop $intro

# Start to the first frame, median of 5: from starting the intro to the first
# picture in its window that is not black, read from outside by
# first_frame.py (a shared-memory image of the window every millisecond).
first_frame() {
  local times=() shown
  for _ in 1 2 3 4 5; do
    shown=$(INTRO_DISPLAY=window "$first_frame_reader" bbsintro "$exe") &&
      times+=("$(cut -d' ' -f1 <<<"$shown")")
  done
  [ ${#times[@]} -gt 0 ] || { echo "none shown"; return; }
  printf '%s ms (%s)\n' "$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')" \
    "${times[*]}"
}
small_first_frame=$(first_frame)

# ---- 1280 x 960 (the default on a 1920 x 1080 desktop). ----
start_x 1920x1080
start_intro "$to_scroller"
large_cores=$(measure $intro "$(awk -v s="$started" -v f=$scroller_from 'BEGIN { printf "%.6f", s + f }')")
stop $intro
large_first_frame=$(first_frame)

echo "intro, scroller, $INTRO_SOUND sound, 640x480, ${seconds}s from ${scroller_from}s: $intro_cores cores"
echo "dosbox, band.com, 640x480 window, the same ${seconds}s: $dosbox_cores cores"
echo "intro / dosbox: $(awk -v a="$intro_cores" -v b="$dosbox_cores" 'BEGIN { printf "%.3f", a / b }')"
echo "intro, scroller, 1280x960: $large_cores cores"
echo "intro, idle configuration screen, 640x480: $idle_cores cores"
echo "intro, peak resident memory (VmHWM) at 640x480: $((peak_kb / 1024)) MB"
echo "intro, start to first frame at 640x480, median of 5: $small_first_frame"
echo "intro, start to first frame at 1280x960, median of 5: $large_first_frame"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
