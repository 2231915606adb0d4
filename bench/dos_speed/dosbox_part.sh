# The DOSBox part of bench/dos_speed.sh (sourced: $build, $exe, $work and
# $pids are set). For each sound setting and each cycles value: BBSINTRO.EXE
# in DOSBox (cputype 386, cycles=fixed N) under an Xvfb display of its own,
# the configuration screen's keys waiting in the BIOS buffer (STUFF.COM),
# DOSBox's video capture (Ctrl+Alt+F5) and wave capture (Ctrl+F6) from before
# the program starts, 40 s of wall time; and the host's headless recording of
# the same keys. Then:
#   enter->scroller  seconds of captured frames from the configuration
#                    screen's first frame (its keys are there at once, so it
#                    is Enter) to the first frame of the scroller
#   pace             scroll steps a frame over the captured scroller: each
#                    frame's band (lines 170..197) found among the host's frames
#   dropouts         stale stretches in the wave capture against the host's
#                    sound (bench/dos_speed/sound_lag.cpp)
for tool in Xvfb xdotool ffmpeg sox; do
  command -v $tool >/dev/null || { echo "dos_speed: $tool is not installed" >&2; exit 1; }
done
nasm -f bin -o "$work/STUFF.COM" tests/dos/stuff.asm
g++ -O2 -o "$work/sound_lag" bench/dos_speed/sound_lag.cpp
source tests/dos/dosbox.sh
# The settings: DOSBox's card, the host's, the keys (scan code and
# character for STUFF.COM; names for the host) and the cycles to try.
declare -A dos_card=([none]=none [sb16-4000]=sb16 [sb16-22000]=sb16 [sb16-44000]=sb16 [sb-22000]=${DOS_SB:-sb2})
declare -A host_card=([none]=none [sb16-4000]=sb16 [sb16-22000]=sb16 [sb16-44000]=sb16 [sb-22000]=sb)
declare -A downs=([none]=0 [sb16-4000]=0 [sb16-22000]=5 [sb16-44000]=6 [sb-22000]=5)
declare -A cycles=([none]=1000,1500,2000 [sb16-4000]=2000,3000,4000 [sb16-22000]=4000,6000,8000
  [sb16-44000]=6000,8000,12000 [sb-22000]=4000,6000,8000)
for entry in ${CYCLES:-}; do cycles[${entry%%=*}]=${entry#*=}; done
read -ra order <<<"${SETTINGS:-none sb16-4000 sb16-22000 sb16-44000 sb-22000}"
seconds=40

# host_reference SETTING: the host's frames and sound for the same keys, the
# band of every graphics frame, and the frame where the scroller begins (the
# first after the picture above the band has its final colours).
host_reference() {
  local setting=$1 dir=$work/host-$1 keys="0.5:Right" n
  for n in $(seq "${downs[$1]}"); do keys+=" $(awk -v n="$n" 'BEGIN { print 0.5 + n / 10 }'):Down"; done
  keys+=" 1.5:Enter 45:Space"
  [ "${downs[$1]}" -gt 0 ] || keys="1.5:Enter 45:Space"
  # A copy: Enter writes the speed row into the executable's last byte.
  cp "$build/bbsintro" "$work/bbsintro"
  INTRO_DISPLAY=headless INTRO_SOUND=${host_card[$setting]} INTRO_KEYS="$keys" INTRO_RECORD="$dir" \
    "$work/bbsintro" >"$dir.log" 2>&1 || { echo "dos_speed: the host's run failed: $(cat "$dir.log")" >&2; exit 1; }
  local first
  first=$(python3 -c "
import struct
i = 0
while struct.unpack('>I', open('$dir/frame-%06d.png' % i, 'rb').read(24)[16:20])[0] != 320: i += 1
print(i)")
  frame_md5s -framerate 70 -start_number "$first" -i "$dir/frame-%06d.png" -vf crop=320:28:0:170 |
    awk -v o="$first" '{ print $1 + o, $2 }' >"$dir/bands"
  frame_md5s -framerate 70 -start_number "$first" -i "$dir/frame-%06d.png" -vf crop=320:170:0:0 |
    awk -v o="$first" '{ print $1 + o, $2 }' >"$dir/tops"
  local final
  final=$(awk '$1 == 40 * 70 { print $2 }' "$dir/tops")
  # The scroller: the first band after that frame's that differs from it.
  local settled
  settled=$(awk -v f="$final" '$2 == f { print $1; exit }' "$dir/tops")
  awk -v s="$settled" '$1 == s { b = $2 } $1 > s && $2 != b { print $1; exit }' "$dir/bands" >"$dir/scroller"
  echo "$first" >"$dir/graphics"
  # The Sound Blaster and the Pro take their rate as a time constant, 256 less
  # microseconds a sample, rounded: DOSBox plays 22000 Hz as 22222 Hz.
  local speed=1
  if [ "${host_card[$setting]}" = sb ]; then
    speed=$(awk -v r="${setting#*-}" 'BEGIN { t = 256 - int((1000000 + r / 2) / r); printf "%.6f", 1000000 / (256 - t) / r }')
  fi
  sox "$dir/audio.wav" -t raw -e signed -b 16 -c 1 -r 11025 "$dir/sound.raw" remix - speed "$speed" rate 11025 2>/dev/null || true
}

# frame_md5s FFMPEG-INPUT...: "N MD5" of each video frame as RGB.
frame_md5s() { ffmpeg -v error "$@" -pix_fmt rgb24 -f framemd5 - | awk -F', *' '!/^#/ && $1 == 0 { print n++, $6 }'; }

# dosbox_run SETTING CYCLES DISPLAY: one captured run in $work/run-SETTING-CYCLES.
dosbox_run() {
  local setting=$1 n=$2 display=$3 dir=$work/run-$1-$2 keys="" k
  mkdir -p "$dir/c" "$dir/capture" "$dir/home"
  cp "$exe" "$dir/c/BBSINTRO.EXE"
  cp "$work/STUFF.COM" "$dir/"
  [ "${downs[$setting]}" -gt 0 ] && keys="4D00" && for k in $(seq "${downs[$setting]}"); do keys+=" 5000"; done
  { echo "@echo off"; echo "pause > nul"; echo "D:\\STUFF.COM $keys 1C0D"; echo "C:\\BBSINTRO.EXE"; } |
    sed 's/$/\r/' >"$dir/RUN.BAT"
  dosbox_conf 386 "${dos_card[$setting]}" "$dir/c" "$dir" RUN.BAT "$dir/capture" |
    sed "s/^cycles=max/cycles=fixed $n/" >"$dir/dosbox.conf"
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  local xvfb=$! window=""
  sleep 1
  DISPLAY=:$display HOME=$dir/home SDL_AUDIODRIVER=dummy timeout $((seconds + 30)) \
    dosbox -conf "$dir/dosbox.conf" -noconsole >"$dir/log" 2>&1 &
  local box=$!
  for _ in $(seq 100); do
    window=$(DISPLAY=:$display xdotool search --class dosbox 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.2
  done
  sleep 1
  keys() {
    local key
    for key in "$@"; do
      DISPLAY=:$display xdotool key --window "$window" "$key" 2>/dev/null
      sleep 0.3
    done
  }
  keys ctrl+alt+F5 ctrl+F6 space
  sleep "$seconds"
  keys ctrl+alt+F5 ctrl+F6
  sleep 1
  kill "$box" "$xvfb" 2>/dev/null || true
  wait "$box" "$xvfb" 2>/dev/null || true
}

# dosbox_figures SETTING CYCLES: one line of the table.
dosbox_figures() {
  local setting=$1 n=$2 dir=$work/run-$1-$2 host=$work/host-$1 text="" graphics="" f
  # DOSBox starts a file at each change of mode, named after the program
  # running: the prompt's and the configuration screen's, then the graphics.
  for f in "$dir"/capture/*.avi; do
    if [ "$(ffprobe -v error -select_streams v:0 -show_entries stream=width -of csv=p=0 "$f")" = 320 ]; then
      graphics=$f
    elif [ -z "$text" ] || [[ $f == */dosbox_* ]]; then
      text=$f
    fi
  done
  if [ -z "$graphics" ] || [ -z "$text" ]; then
    printf '%-12s %6s   %s\n' "$setting" "$n" "no capture of both modes: $(ls "$dir/capture")"
    return
  fi
  # Enter: the first text frame that is no longer the prompt's.
  local text_frames enter
  frame_md5s -i "$text" >"$dir/text"
  text_frames=$(wc -l <"$dir/text")
  enter=$(awk 'NR == 1 { p = $2 } $2 != p { print $1; exit }' "$dir/text")
  frame_md5s -i "$graphics" -vf crop=320:28:0:170 >"$dir/bands"
  local scroller
  scroller=$(cat "$host/scroller")
  # Only bands the host showed once in its scroller (before Space) and never
  # before it tell a frame; a band of the blank text between the lines, or
  # the picture's own before the scroller starts, does not.
  awk -v s="$scroller" -v end=$((44 * 70)) '
    NR == FNR {
      if ($1 < s) before[$2] = 1
      else if ($1 < end) { count[$2]++; h[$2] = $1 }
      next
    }
    count[$2] == 1 && !($2 in before) { print $1, h[$2] }' "$host/bands" "$dir/bands" >"$dir/pairs"
  sox "$dir"/capture/*.wav -t raw -e signed -b 16 -c 1 -r 11025 "$dir/sound.raw" remix - rate 11025 2>/dev/null || true
  local sound="-"
  [ "$setting" != none ] && sound=$("$work/sound_lag" 11025 "$host/sound.raw" "$dir/sound.raw" | awk '{ print $2 ", " $6 " of " $8 " windows unmatched" }')
  awk -v text="$text_frames" -v enter="${enter:-0}" -v s="$scroller" -v name="$setting" -v n="$n" -v sound="$sound" '
    NR == 1 { start = $1 - ($2 - s) }
    { i[NR] = $1; h[NR] = $2 }
    END {
      if (NR < 2) { printf "%-12s %6s   scroller not reached\n", name, n; exit }
      # The pace from a second into the scroller on.
      for (k = 1; k <= NR && i[k] < start + 70; ++k) {}
      pace = (k < NR && i[NR] > i[k]) ? (h[NR] - h[k]) / (i[NR] - i[k]) : 0
      printf "%-12s %6s   %14.1f %6.2f   %s\n", name, n, (text - enter + start) / 70.086, pace, sound
    }' "$dir/pairs"
}

echo "DOSBox 0.74, cputype 386, cycles=fixed N: $exe"
printf "%-12s %6s   %14s %6s   %s\n" setting cycles "enter->scroller" pace "dropouts, unmatched 20 ms windows"
display=$((100 + RANDOM % 800))
for setting in "${order[@]}"; do
  host_reference "$setting"
  list=()
  IFS=, read -ra list <<<"${cycles[$setting]}"
  for n in "${list[@]}"; do
    dosbox_run "$setting" "$n" "$display" &
    pids+=($!)
    display=$((display + 1))
  done
  wait
  # DOSBox's window now and then never appears under Xvfb: such a run once more.
  for n in "${list[@]}"; do
    if ! ls "$work/run-$setting-$n"/capture/*.avi >/dev/null 2>&1; then
      rm -rf "$work/run-$setting-$n"
      dosbox_run "$setting" "$n" "$display"
      display=$((display + 1))
    fi
    dosbox_figures "$setting" "$n"
  done
  if [ -n "${KEEP_RUNS:-}" ]; then mkdir -p "$KEEP_RUNS" && cp -r "$work"/. "$KEEP_RUNS"; fi
done
