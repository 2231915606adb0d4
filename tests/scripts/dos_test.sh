#!/usr/bin/env bash
# The DOS executable: the block behind its image is the host executable's,
# and DOS loads the image alone. In DOSBox, headless: the intro runs on the
# processor classes DOSBox models (386, 486), Escape on the configuration
# screen leaves the file as it was, Enter with another speed row changes its
# last byte to that row and nothing else, a read-only BBSINTRO.EXE ends with
# run-time error 5. Keys wait in the BIOS buffer before the program starts (STUFF.COM);
# exit codes come back through an IF ERRORLEVEL ladder.
# Usage: tests/scripts/dos_test.sh BUILD-FOLDER (the host build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
scripts/build-dos.sh "$build" >/dev/null
exe=build-dos/BBSINTRO.EXE
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
nasm -f bin -o "$work/STUFF.COM" tests/dos/stuff.asm
nasm -f bin -o "$work/CR0.COM" tests/dos/cr0.asm
source tests/dos/dosbox.sh

# The kit's Sound Blaster drivers, which the DOS build runs, on the host
# against a model of the card: in DOSBox a transfer that goes on cannot be
# told from one that stopped, the DMA channel being masked right after.
g++ -std=c++20 -Wall -Wextra -Werror -fsanitize=address,undefined -Isrc \
  tests/dos/blaster_test.cpp src/kit/drivers.cpp src/kit/dma.cpp src/kit/spectrum.cpp \
  -lgtest -lgtest_main -pthread -o "$work/blaster_test"
"$work/blaster_test" --gtest_brief=1 || { echo "dos_test: the Sound Blaster transfer's test failed"; exit 1; }
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

failures=0 cases=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The module and the settings byte behind the image, byte for byte as behind
# the host's executable; the header's pages end where they begin.
cases=$((cases + 1))
block=$(stat -c %s "$build/generated/appended.bin")
cmp -s <(tail -c "$block" "$exe") <(tail -c "$block" "$build/bbsintro") ||
  fail "the block behind the image is not the host executable's"
mz_layout "$exe"
[ "$mz_loaded" -eq $(($(stat -c %s "$exe") - block)) ] ||
  fail "DOS loads $mz_loaded bytes of the file, the block begins at $(($(stat -c %s "$exe") - block))"

# run_dos NAME EXE CPUTYPE ACCESS KEYS...: runs EXE as C:\BBSINTRO.EXE (a
# copy in $work/NAME, writable or read-only) with the keys waiting, and puts
# its exit code in $code and its running time in $seconds. NAME is a DOS
# name. A read-only file is read-only to root too when DOSBox runs as nobody.
# CR0 is read (CR0.COM) before and after the program: it must come back as
# the program found it.
run_dos() {
  local name=$1 program=$2 cputype=$3 access=$4
  shift 4
  local dir=$work/$name as_user=()
  mkdir -p "$dir" "$work/home"
  cp "$program" "$dir/BBSINTRO.EXE"
  chmod -R a+rwX "$work"
  if [ "$access" = read-only ]; then
    chmod 444 "$dir/BBSINTRO.EXE"
    [ "$(id -u)" -ne 0 ] || as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  fi
  {
    echo "@echo off"
    echo "echo started > D:\\$name.GO"
    echo "D:\\CR0.COM > D:\\$name.CR0"
    echo "D:\\STUFF.COM $*"
    echo "C:\\BBSINTRO.EXE > D:\\$name.OUT"
    errorlevel_ladder "$name"
    echo "D:\\CR0.COM >> D:\\$name.CR0"
    echo "exit"
  } | sed 's/$/\r/' > "$work/$name.BAT"
  dosbox_conf "$cputype" none "$dir" "$work" "$name.BAT" > "$work/$name.conf"
  cases=$((cases + 1))
  local start=$(date +%s.%N) try
  for try in 1 2; do
    rm -f "$work/$name.GO" "$work/$name.RC" "$work/$name.CR0"
    timeout 120 "${as_user[@]}" env HOME="$work/home" dosbox -conf "$work/$name.conf" -noconsole -exit >"$work/$name.log" 2>&1 || true
    [ -f "$work/$name.GO" ] && break
    dosbox_did_not_start "$name" "$try" "$work/$name.log"
  done
  [ -f "$work/$name.GO" ] || fail "$name: DOSBox did not start"
  seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
  code=$(tr -dc '0-9' < "$work/$name.RC" 2>/dev/null || echo none)
  local before="" after=""
  { read -r before && read -r after; } < <(tr -d '\r' < "$work/$name.CR0" 2>/dev/null) || true
  [ -n "$before" ] && [ "$before" = "$after" ] || fail "$name: CR0 was ${before:-not read} before the program, ${after:-not read} after"
}

# The keys, scan code then character.
enter=1C0D escape=011B space=3920 right=4D00 down=5000
last_byte() { tail -c 1 "$1" | od -An -tu1 | tr -d ' '; }
original_last=$(last_byte "$exe")

for cpu in 386 486_slow; do
  run_dos "CPU${cpu%_slow}" "$exe" "$cpu" writable $enter $space
  [ "$code" = 0 ] || fail "cputype $cpu: exit code $code, expected 0"
  # The logo alone holds for three seconds: the run went through the scenes.
  awk -v s="$seconds" 'BEGIN { exit !(s > 4) }' || fail "cputype $cpu: ended after $seconds s, before the scenes could run"
  cmp -s "$exe" "$work/CPU${cpu%_slow}/BBSINTRO.EXE" || fail "cputype $cpu: Enter on the same rows changed the file"
done

run_dos ESCAPE "$exe" 486_slow writable $escape
[ "$code" = 0 ] || fail "Escape: exit code $code, expected 0"
cmp -s "$exe" "$work/ESCAPE/BBSINTRO.EXE" || fail "Escape: the file changed"

# Two rows down in the speed column: the row after next of the stored one.
run_dos SPEED "$exe" 486_slow writable $right $down $down $enter $space
[ "$code" = 0 ] || fail "speed row: exit code $code, expected 0"
changed=$(cmp -l "$exe" "$work/SPEED/BBSINTRO.EXE" || true)
size=$(stat -c %s "$exe")
expected="$(printf '%7d %3o %3o' "$size" "$original_last" $((original_last + 2)))"
[ "$(echo "$changed" | sed 's/^ *//')" = "$(echo "$expected" | sed 's/^ *//')" ] ||
  fail "speed row: expected only the last byte to become $((original_last + 2)), the differences are: $changed"

# DOS refuses to open a read-only file for writing: access denied.
run_dos READONLY "$exe" 486_slow read-only $enter $space
[ "$code" = 5 ] || fail "read-only: exit code $code, expected 5 (run-time error 5)"
tr -d '\r' < "$work/READONLY.OUT" | grep -q "^Runtime error 005 at [0-9A-F]\{4\}:[0-9A-F]\{4\}\.$" ||
  fail "read-only: the run-time's line is not there: $(cat "$work/READONLY.OUT" 2>/dev/null)"

# ---- The ways out on a 386 without a coprocessor, which DOSBox cannot be
# (it always has a 387): a copy of the executable whose coprocessor probe
# stores "none" (the MOV BYTE [dos_fpu_present], 1 before entry16.no_fpu
# given a 0), so that the program sets CR0.EM. run_dos checks that DOS gets
# CR0 back as it was, which DOSBox shows though it runs x87 instructions
# whatever CR0.EM says. The fault's copy also starts DemoMain with an
# invalid opcode: run-time error 216.
symbol() { echo $((16#$(nm build-dos/bbsintro.elf | awk -v s="$1" '$3 == s { print $1 }'))); }
patch() { printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
no_fpu=$work/no_fpu.exe fault=$work/fault.exe
cp "$exe" "$no_fpu"
present=$(symbol dos_fpu_present) store=$((mz_header + $(symbol entry16.no_fpu) - 5))
probe=$(od -An -tx1 -j "$store" -N5 "$no_fpu" | xargs)
[ "$probe" = "$(printf 'c6 06 %02x %02x 01' $((present & 255)) $((present >> 8)))" ] ||
  { echo "dos_test: the coprocessor probe's store is not at entry16.no_fpu - 5: $probe"; exit 1; }
patch "$no_fpu" $((store + 4)) '\x00'
cp "$no_fpu" "$fault"
patch "$fault" $((mz_header + $(symbol _Z8DemoMainv))) '\x0f\x0b'
while read -r name program access expected keys; do
  run_dos "$name" "$program" 486_slow "$access" $keys
  [ "$code" = "$expected" ] || fail "$name: exit code $code, expected $expected"
  [ "$expected" -eq 0 ] || [ "$expected" -eq 255 ] ||
    tr -d '\r' < "$work/$name.OUT" | grep -q "^Runtime error $(printf %03d "$expected") at " ||
    fail "$name: the run-time's line is not there: $(cat "$work/$name.OUT" 2>/dev/null)"
done <<CASES
NOFPU    $no_fpu writable  0   $enter $space
NFESCAPE $no_fpu writable  0   $escape
NFREAD   $no_fpu read-only 5   $enter $space
NFFAULT  $fault  writable  216
CASES

# ---- Under Xvfb, with sound: DOSBox's screenshots (Ctrl+F5) of the
# configuration screen, the logo and the picture with the scroller beside the
# host's headless recording of the same moments, and its wave capture
# (Ctrl+F6) beside the host's sound. The keys come by xdotool at fixed times;
# the host is given the same times from its start.
source tests/scripts/lib/xvfb.sh
xvfb_pid=""
trap 'kill $xvfb_pid 2>/dev/null; chmod -R u+w "$work"; rm -rf "$work"' EXIT
start_xvfb "$work" 1024x768x24 || exit 1

# The text screen's cells by their background colour (the fonts differ: the
# host's cells are 9 dots wide, DOSBox's 8), one colour a line.
cell_colours() { convert "$1" -statistic Mode "$2x16" -sample '80x25!' txt:- | tail -n +2 | awk '{print $3}'; }
colour_set() { convert "$1" -unique-colors txt:- | tail -n +2 | awk '{print $3}' | sort; }
# Raw pixels of a band of lines.
band() { convert "$1" -crop "320x$2+0+$3" +repage rgb:- | md5sum | cut -d' ' -f1; }
# The sound's RMS level in dB and its length in seconds, silence at both ends trimmed.
trimmed() { sox "$1" -t wav - silence 1 0.01 0.2% reverse silence 1 0.01 0.2% reverse 2>/dev/null; }
level() { trimmed "$1" | sox -t wav - -n stats 2>&1 | awk '/^RMS lev dB/ {print $4}'; }
length() { trimmed "$1" | sox -t wav - -n stats 2>&1 | awk '/^Length s/ {print $3}'; }
within() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; exit !(d <= t && -d <= t) }'; }

# Seconds from the window's appearance (the program's start): the screen has
# faded in at 3, Enter at 3.5, the logo holds at 6.5, the scroller runs at
# 12.5, Space at 14.5.
keys_at=(3:ctrl+F5 3.2:ctrl+F6 3.5:Return 6.5:ctrl+F5 12.5:ctrl+F5 14.5:space)
host_keys="3.5:Enter 14.5:Space"
frame_at() { printf '%s/frame-%06d.png' "$1" "$(awk -v t="$2" 'BEGIN { print int(t * 70) }')"; }

xvfb_run() {
  local sbtype=$1 sound=$2 dir=$work/X$1
  cases=$((cases + 1))
  mkdir -p "$dir/capture" "$dir/c"
  cp "$exe" "$dir/c/BBSINTRO.EXE"
  INTRO_DISPLAY=headless INTRO_SOUND=$sound INTRO_KEYS="$host_keys" INTRO_RECORD="$dir/host" \
    timeout 120 "$build/bbsintro" >/dev/null 2>&1 || fail "$sbtype: the host's recording failed"
  { echo "@echo off"; echo "C:\\BBSINTRO.EXE"; errorlevel_ladder RUN; } | sed 's/$/\r/' > "$dir/RUN.BAT"
  dosbox_conf 486_slow "$sbtype" "$dir/c" "$dir" RUN.BAT "$dir/capture" > "$dir/dosbox.conf"
  local dosbox_pid window="" t0 step at key try
  for try in 1 2; do
    HOME="$work/home" SDL_VIDEODRIVER=x11 timeout 120 dosbox -conf "$dir/dosbox.conf" -noconsole >"$dir/log" 2>&1 &
    dosbox_pid=$!
    for _ in $(seq 300); do
      window=$(xdotool search --class dosbox 2>/dev/null | head -1) && [ -n "$window" ] && break
      kill -0 "$dosbox_pid" 2>/dev/null || break
      sleep 0.1
    done
    [ -n "$window" ] && break
    kill "$dosbox_pid" 2>/dev/null || true
    wait "$dosbox_pid" 2>/dev/null || true
    dosbox_did_not_start "$sbtype" "$try" "$dir/log"
  done
  if [ -z "$window" ]; then
    fail "$sbtype: DOSBox's window did not appear"
    return
  fi
  t0=$(date +%s.%N)
  for step in "${keys_at[@]}"; do
    at=${step%%:*} key=${step#*:}
    sleep "$(awk -v t0="$t0" -v at="$at" -v now="$(date +%s.%N)" 'BEGIN { w = t0 + at - now; print (w < 0 ? 0 : w) }')"
    xdotool key --window "$window" "$key" 2>/dev/null || fail "$sbtype: $key at $at s did not reach DOSBox"
  done
  for _ in $(seq 100); do [ -f "$dir/RUN.RC" ] && break; sleep 0.1; done
  xdotool key --window "$window" ctrl+F6 2>/dev/null || fail "$sbtype: the wave capture's end did not reach DOSBox"
  sleep 0.5
  kill "$dosbox_pid" 2>/dev/null || fail "$sbtype: DOSBox had ended by itself: $(cat "$dir/log")"
  wait "$dosbox_pid" 2>/dev/null || true
  [ "$(tr -dc 0-9 < "$dir/RUN.RC" 2>/dev/null)" = 0 ] || fail "$sbtype: the intro did not end with exit code 0"

  local shots=("$dir"/capture/*.png) wave=("$dir"/capture/*.wav)
  if [ ${#shots[@]} -ne 3 ] || [ ! -f "${wave[0]}" ]; then
    fail "$sbtype: expected 3 screenshots and a wave capture, DOSBox made: $(ls "$dir/capture")"
    return
  fi
  local host_setup host_logo host_scene
  host_setup=$(frame_at "$dir/host" 3) host_logo=$(frame_at "$dir/host" 6.5) host_scene=$(frame_at "$dir/host" 12.5)
  [ "$(cell_colours "${shots[0]}" 8)" = "$(cell_colours "$host_setup" 9)" ] ||
    fail "$sbtype: the configuration screen's cells differ from the host's"
  [ "$(colour_set "${shots[0]}")" = "$(colour_set "$host_setup")" ] ||
    fail "$sbtype: the configuration screen's colours differ from the host's"
  [ "$(compare -metric AE "${shots[1]}" "$host_logo" null: 2>&1)" = 0 ] ||
    fail "$sbtype: the logo differs from the host's"
  [ "$(band "${shots[2]}" 170 0)" = "$(band "$host_scene" 170 0)" ] ||
    fail "$sbtype: the main picture differs from the host's"
  # The scroller moves on at its own pace: its band is one the host showed.
  local dos_band found=no frames=()
  dos_band=$(band "${shots[2]}" 28 170)
  for frame in $(seq 770 1000); do frames+=("$(printf '%s/host/frame-%06d.png' "$dir" "$frame")"); done
  convert "${frames[@]}" -crop 320x28+0+170 +repage rgb:- | split -b $((320 * 28 * 3)) --filter=md5sum >"$dir/bands" || true
  grep -q "^$dos_band " "$dir/bands" && found=yes
  [ "$found" = yes ] || fail "$sbtype: the scroller's band is none the host showed between 11 and 14.3 s"

  local dos_level host_level dos_length host_length
  dos_level=$(level "${wave[0]}") host_level=$(level "$dir/host/audio.wav")
  dos_length=$(length "${wave[0]}") host_length=$(length "$dir/host/audio.wav")
  echo "$sbtype: DOSBox RMS $dos_level dB over $dos_length s, host RMS $host_level dB over $host_length s"
  within "$dos_level" "$host_level" 1.5 || fail "$sbtype: the sound's level $dos_level dB is not the host's $host_level dB"
  within "$dos_length" "$host_length" 0.7 || fail "$sbtype: the sound lasts $dos_length s, the host's $host_length s"
}

xvfb_run sb16 sb16
xvfb_run sb1 sb
xvfb_run sbpro1 sbpro

if [ "$failures" -ne 0 ]; then
  echo "dos_test: $failures failed"
  exit 1
fi
echo "dos_test: $cases passed, 0 failed"
