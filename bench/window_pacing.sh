#!/bin/bash
# The scroller's pace in a 640 x 480 window, measured from outside: two
# screenshots of the band 20 s apart, each matched against the frames of a
# headless recording of the same run (one scroll step per frame there), give
# the steps the window made between them. Prints steps a second and the
# share of the machine's 70.086 frames a second.
# Usage: window_pacing.sh BUILD_DIR    (load the machine meanwhile yourself,
# e.g. with a parallel build, to see a late host)
# The sound card is INTRO_SOUND (default sb16, at 44,000 Hz) on SDL's dummy
# audio driver.
set -u

. "$(dirname "$0")/../tests/scripts/lib/xvfb.sh"
build=${1:?usage: window_pacing.sh BUILD_DIR}
exe=$build/bbsintro
seconds=20 first=16
for tool in Xvfb xdotool import convert compare; do
  command -v $tool >/dev/null || { echo "window_pacing: $tool is not installed" >&2; exit 1; }
done
work=$(mktemp -d)
cp "$exe" "$work/bbsintro" && exe=$work/bbsintro
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
now() { date +%s.%N; }
sleep_until() { sleep "$(awk -v t="$1" -v n="$(now)" 'BEGIN { d = t - n; print (d > 0 ? d : 0) }')"; }

export INTRO_SOUND=${INTRO_SOUND:-sb16}
if [ "$INTRO_SOUND" = none ]; then
  keys="0.5:Enter"
else
  keys="0.5:Right 0.6:Down 0.7:Down 0.8:Down 0.9:Down 1:Down 1.1:Down 1.2:Enter"
fi

# The reference: every frame of the same run, headless.
last=$((first + seconds + 4))
INTRO_DISPLAY=headless INTRO_KEYS="$keys $last:Space" INTRO_RECORD="$work/frames" "$exe" >/dev/null 2>&1 ||
  { echo "window_pacing: the headless run failed" >&2; exit 1; }

start_xvfb "$work" 1024x768x24 || exit 1
pids+=("$xvfb_pid")
unset WAYLAND_DISPLAY
SDL_AUDIODRIVER=dummy INTRO_DISPLAY=window INTRO_KEYS="$keys" "$exe" >/dev/null 2>"$work/intro.err" &
pids+=($!)
started=$(now)
window=$(timeout 10 xdotool search --sync --onlyvisible --name '^bbsintro$' | head -1)
[ -n "$window" ] || { echo "window_pacing: no window" >&2; exit 1; }

# The band's rows in the window: lines 170..197 of 200 at 2.4 window rows each.
band="640x62+0+410"
shot() {  # $1: name; prints the time of the shot
  local at
  at=$(now)
  import -window "$window" -crop "$band" +repage "$work/$1.png"
  echo "$at"
}
sleep_until "$(awk -v s="$started" -v f=$first 'BEGIN { printf "%.6f", s + f }')"
t1=$(shot one)
sleep_until "$(awk -v t="$t1" -v s=$seconds 'BEGIN { printf "%.6f", t + s }')"
t2=$(shot two)

# The recorded frame whose band the shot shows, searched near where the
# machine's clock puts it; the band moves every frame, so one frame matches.
match() {  # $1: name, $2: time of the shot
  local guess best="" best_error="" n error
  guess=$(awk -v t="$2" -v s="$started" 'BEGIN { printf "%d", (t - s) * 70.086 }')
  for n in $(seq $((guess - 40)) $((guess + 20))); do
    local frame
    frame=$(printf '%s/frames/frame-%06d.png' "$work" "$n")
    [ -f "$frame" ] || continue
    convert "$frame" -filter point -resize '640x400!' -filter triangle -resize '640x480!' -crop "$band" +repage "$work/ref.png"
    error=$(compare -metric AE -fuzz 10% "$work/$1.png" "$work/ref.png" null: 2>&1 | sed 's/ .*//')
    if [ -z "$best_error" ] || [ "$error" -lt "$best_error" ]; then best=$n best_error=$error; fi
  done
  echo "$best $best_error"
}
read -r n1 e1 < <(match one "$t1")
read -r n2 e2 < <(match two "$t2")
awk -v n1="$n1" -v n2="$n2" -v t1="$t1" -v t2="$t2" -v e1="$e1" -v e2="$e2" -v sound="$INTRO_SOUND" 'BEGIN {
  rate = (n2 - n1) / (t2 - t1)
  printf "scroller, %s sound, 640x480: frames %d and %d (%d and %d pixels off), %.3f s apart\n", sound, n1, n2, e1, e2, t2 - t1
  printf "%.2f steps a second, %.2f%% of 70.086\n", rate, 100 * rate / 70.086
}'
