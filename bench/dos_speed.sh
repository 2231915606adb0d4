#!/bin/bash
# The DOS build's speed with each sound setting, two ways:
#  instructions  the DOS build's objects (as scripts/build-dos.sh compiles
#                them) in a 32-bit Linux harness (bench/dos_speed/harness.cpp)
#                that stands in for the PC: the scroller's frames (scroll
#                step, retrace, poll, band copy) after 10 s of song, counted by
#                callgrind, only the DOS build's own instructions. Prints them
#                per millisecond of display, mean and worst of 350 frames, and
#                an FNV-1a hash of what the card played from the ring in 20 s
#                of song, polled once and 300 times a frame (the same bytes
#                whatever the polls).
#  dosbox        BBSINTRO.EXE in DOSBox at cycles=fixed N (cputype 386) under
#                Xvfb: the scroller's pace from DOSBox's video capture against
#                the host's headless frames, the seconds from Enter to the
#                scroller, and dropouts from DOSBox's wave capture against the
#                host's sound (see bench/dos_speed/sound_lag.cpp).
# Usage: dos_speed.sh BUILD_DIR [instructions|dosbox|all]  (default all)
#   DOS_OBJECTS=FOLDER  count another build's objects (e.g. a copy of an
#                       older build-dos/obj) instead of building them
#   DOS_EXE=FILE        run another BBSINTRO.EXE in DOSBox
#   CYCLES="..."        the cycles to try per setting, as SETTING=N,N,...
#                       (settings: none sb16-4000 sb16-22000 sb16-44000 sb-22000)
#   SETTINGS="..."      the settings to run in DOSBox (default all five)
#   KEEP_RUNS=FOLDER    keeps the captures and recordings there
#   DOS_SB=sb1|sb2      DOSBox's card for the Sound Blaster setting (default sb2)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: dos_speed.sh BUILD_DIR [instructions|dosbox|all]}
part=${2:-all}
scripts/install-deps.sh bench >/dev/null
if [ -z "${DOS_OBJECTS:-}" ] || [ -z "${DOS_EXE:-}" ]; then scripts/build-dos.sh "$build" >/dev/null; fi
objects=${DOS_OBJECTS:-build-dos/obj}
exe=${DOS_EXE:-build-dos/BBSINTRO.EXE}
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The display's frame: 800 x 449 dots at 25.175 MHz.
frame_ms=$(awk 'BEGIN { printf "%.6f", 800 * 449 / 25175000 * 1000 }')
settings=(none:0 sb16:4000 sb16:22000 sb16:44000 sb:22000)

instructions() {
  # The PC's own parts of the DOS build (start-up, ports, the card's DMA, the
  # console, the heap) are the harness's; the rest is linked as built.
  local linked
  linked=$(ls "$objects"/*.o | grep -vE '/(src_host_dos_(machine|interrupts|console|runtime|processor_line)|start)\.o$')
  g++ -m32 -std=c++20 -O2 -Wall -Wextra -fno-pie -Isrc -I"$build/generated" \
    -c bench/dos_speed/harness.cpp -o "$work/harness.o"
  # shellcheck disable=SC2086
  g++ -m32 -no-pie -o "$work/harness" "$work/harness.o" $linked
  echo "instructions of the DOS build's code per ms of display (${objects}), scroller frames after 10 s of song"
  printf '%-12s %8s %8s   %-18s %-18s\n' setting mean worst "ring hash, 1 poll" "300 polls"
  local setting card rate label hash_one hash_many
  for setting in "${settings[@]}"; do
    card=${setting%%:*} rate=${setting#*:} label=${setting%:0}
    rm -f "$work"/cg.*
    valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*CountedFrame*' --toggle-collect='pc::*' \
      --callgrind-out-file="$work/cg" "$work/harness" frames "$card" "$rate" "$build/bbsintro" >/dev/null 2>&1
    hash_one=- hash_many=-
    if [ "$card" != none ]; then
      hash_one=$("$work/harness" ring "$card" "$rate" "$build/bbsintro" 20 1)
      hash_many=$("$work/harness" ring "$card" "$rate" "$build/bbsintro" 20 300)
    fi
    # Each frame's dump ends with its total of instructions.
    cat "$work"/cg.* | awk -v ms="$frame_ms" -v name="${label/:/ }" -v h1="$hash_one" -v h2="$hash_many" '
      /^totals:/ { n++; sum += $2; if ($2 > worst) worst = $2 }
      END { printf "%-12s %8.0f %8.0f   %-18s %-18s\n", name, sum / n / ms, worst / ms, h1, h2 }'
  done
}

case $part in
  instructions) instructions ;;
  dosbox) source bench/dos_speed/dosbox_part.sh ;;
  all)
    instructions
    source bench/dos_speed/dosbox_part.sh
    ;;
  *)
    echo "usage: dos_speed.sh BUILD_DIR [instructions|dosbox|all]" >&2
    exit 2
    ;;
esac
