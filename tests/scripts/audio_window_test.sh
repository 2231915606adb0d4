#!/bin/bash
# End-to-end test of the window's audio path under a virtual X server: the
# intro in a window with SDL's disk audio driver writes what its audio
# device played, which must be the card's stream of a headless run with the
# same keys, resampled as the window resamples it (the audio thread, the
# card's ring and the resampler together). At 4000 Hz on a Sound Blaster 16
# (the shipped row), 44000 Hz on a Sound Blaster 16 and 22000 Hz on a Sound
# Blaster (8-bit mono).
# Usage: audio_window_test.sh BUILD_DIR
set -u

build=${1:?usage: audio_window_test.sh BUILD_DIR}
exe=$build/bbsintro
compare=$build/audio_compare
[ -x "$exe" ] || { echo "audio_window_test: no executable at $exe" >&2; exit 1; }
[ -x "$compare" ] || { echo "audio_window_test: no comparison tool at $compare" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "audio_window_test: Xvfb is not installed" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

source "$(dirname "$0")/lib/xvfb.sh"
start_xvfb "$work" 1024x768x24 || exit 1
unset WAYLAND_DISPLAY INTRO_DISPLAY INTRO_RECORD INTRO_CPU

failures=0
# The speed column from "4000 hz" down to the row wanted, Enter; Space at 6 s.
keys_for() {
  local keys="0.5:Right" row=1
  while [ $row -lt "$1" ]; do keys="$keys 0.$((55 + 5 * row)):Down"; row=$((row + 1)); done
  echo "$keys 1.2:Enter 6:Space"
}
for case in "sb16 1" "sb16 7" "sb 6"; do
  set -- $case
  card=$1 keys=$(keys_for "$2")
  # Each run rewrites its own settings byte: each gets a fresh copy.
  cp "$exe" "$work/window" && cp "$exe" "$work/headless"
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/device.raw" INTRO_SOUND=$card INTRO_KEYS="$keys" \
    timeout 60 "$work/window" >"$work/window.out" 2>"$work/window.err"
  code=$?
  rm -rf "$work/rec"
  INTRO_DISPLAY=headless INTRO_RECORD="$work/rec" INTRO_SOUND=$card INTRO_KEYS="$keys" \
    timeout 60 "$work/headless" >/dev/null 2>"$work/headless.err"
  if [ $code -ne 0 ]; then
    echo "FAIL: $card row $2: the window run ended with $code" >&2; cat "$work/window.err" >&2
    failures=$((failures + 1))
  elif result=$("$compare" "$work/rec/audio.wav" "$work/device.raw" 48000 3); then
    echo "ok: $card row $2: $result"
  else
    echo "FAIL: $card row $2: $result" >&2
    failures=$((failures + 1))
  fi
done
[ $failures -eq 0 ] && echo "audio_window_test: all passed" || echo "audio_window_test: $failures failed" >&2
exit $((failures > 0))
