#!/bin/bash
# Processor time of the intro's scroller loop in a 640 x 480 window, against
# DOSBox running the same frame loop as a small DOS program (band.asm: wait
# for the retrace, scroll a 320 x 28 band, copy it to the screen, test the
# keyboard), both under one virtual X server, each measured over 20 s.
# Prints both in cores (processor seconds per second).
# Usage: window_cpu.sh BUILD_DIR [BAND.ASM]   (default: the shared band.asm beside the project)
# The intro's sound card is INTRO_SOUND from the environment (default none).
set -u

build=${1:?usage: window_cpu.sh BUILD_DIR [BAND.ASM]}
band_source=${2:-$(dirname "$0")/../../shared/bench/band.asm}
exe=$build/bbsintro
seconds=20
for tool in Xvfb xdotool nasm dosbox bc; do
  command -v $tool >/dev/null || { echo "window_cpu: $tool is not installed" >&2; exit 1; }
done
[ -x "$exe" ] || { echo "window_cpu: no executable at $exe" >&2; exit 1; }
[ -f "$band_source" ] || { echo "window_cpu: no band.asm" >&2; exit 1; }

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
# utime + stime of a process, all its threads, in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Processor use of process $1 from $2 s after its start $3, over $seconds s.
measure() {
  local pid=$1 from=$2 start=$3
  sleep "$(echo "$start + $from - $(date +%s.%N)" | bc | sed 's/^-.*/0/')"
  local before after
  before=$(cpu_ticks "$pid") || return 1
  sleep $seconds
  after=$(cpu_ticks "$pid") || return 1
  echo "scale=4; ($after - $before) / $ticks_per_second / $seconds" | bc
}

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "window_cpu: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -1 "$work/display")
unset WAYLAND_DISPLAY

# ---- The intro. Its first screen tells whether a configuration screen waits
# for Enter before the scroller: a text mode frame (720 wide) does.
export INTRO_SOUND=${INTRO_SOUND:-none}
INTRO_DISPLAY=headless INTRO_RECORD="$work/first" INTRO_KEYS="0.1:Esc" timeout 60 "$exe" >/dev/null 2>&1
if file "$work/first/frame-000000.png" 2>/dev/null | grep -q '720 x 400'; then
  keys="0.5:Enter" from=10  # configuration, logo and picture come first
else
  keys="" from=2
fi
INTRO_DISPLAY=window INTRO_KEYS="$keys" "$exe" >/dev/null 2>"$work/intro.err" &
intro=$!
pids+=($intro)
start=$(date +%s.%N)
timeout 10 xdotool search --sync --onlyvisible --name '^bbsintro$' >/dev/null ||
  { echo "window_cpu: the intro's window did not appear" >&2; cat "$work/intro.err" >&2; exit 1; }
intro_cores=$(measure $intro $from "$start") || { echo "window_cpu: the intro ended early" >&2; exit 1; }
kill $intro 2>/dev/null

# ---- DOSBox: a 640 x 480 window (320 x 200 doubled, aspect-corrected to 4:3),
# drawn into its window surface; no sound, as the intro above.
mkdir "$work/c"
nasm -f bin -o "$work/c/BAND.COM" "$band_source" || exit 1
cat >"$work/dosbox.conf" <<EOF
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
band.com 2100
exit
EOF
dosbox -conf "$work/dosbox.conf" -noconsole >/dev/null 2>&1 &
dosbox=$!
pids+=($dosbox)
start=$(date +%s.%N)
dosbox_window=$(timeout 10 xdotool search --sync --onlyvisible --class dosbox 2>/dev/null | head -1)
[ -n "$dosbox_window" ] || { echo "window_cpu: DOSBox's window did not appear" >&2; exit 1; }
dosbox_cores=$(measure $dosbox 4 "$start") || { echo "window_cpu: DOSBox ended early" >&2; exit 1; }
dosbox_size=$(xdotool getwindowgeometry "$dosbox_window" | awk '/Geometry/ {print $2}')

echo "intro ($INTRO_SOUND sound, 640x480 window, ${seconds}s from ${from}s): $intro_cores cores"
echo "dosbox (band.com, ${dosbox_size} window, ${seconds}s from 4s): $dosbox_cores cores"
echo "intro / dosbox: $(echo "scale=3; $intro_cores / $dosbox_cores" | bc)"
