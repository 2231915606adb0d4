#!/usr/bin/env bash
# The Windows executable under Wine, in a fresh Wine prefix of its own:
# built by scripts/build-windows.sh; nothing but system DLLs imported and the
# Linux build's appended block behind the image; headless recordings byte for
# byte the Linux build's; the settings byte (Enter rewrites only the last
# byte and the file renamed aside is gone after the next run, Escape leaves
# the file as it was, a folder the user cannot write keeps the byte in the
# overlay); and, in a window on Xvfb, the configuration screen, the logo and
# the scroller as the headless frames show them, the scroller's pace, full
# screen and back, a key from the keyboard, and closing the window (exit 0).
# Usage: windows_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: windows_test.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
for tool in wine wineboot wineserver Xvfb xdotool import convert identify x86_64-w64-mingw32-objdump /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "windows_test: $tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done
source "$root/tests/scripts/lib/xvfb.sh"
"$root/scripts/build-windows.sh" "$build" "$root/build-windows" >/dev/null
exe=$root/build-windows/bbsintro.exe
match="/usr/bin/python3 $root/tests/windows/match_frame.py"

work=$(mktemp -d)
chmod 755 "$work"
xvfb_pid=""
intro_pid=""
cleanup() {
  [ -z "$intro_pid" ] || kill -9 "$intro_pid" 2>/dev/null || true
  WINEPREFIX=$work/wine wineserver -k 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
pass() { echo "PASS $*"; }
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe,mscoree,mshtml=d"
unset DISPLAY INTRO_KEYS INTRO_RECORD INTRO_DISPLAY INTRO_SOUND INTRO_OVERLAY
# A fresh prefix's first start sets it up, which takes a while.
timeout 600 wineboot -i >/dev/null 2>&1 || { echo "windows_test: wineboot failed" >&2; exit 1; }
winpath() { echo "Z:${1//\//\\}"; }

# ---- What the executable is. ----
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name/ {print $3}' | sort | tr '\n' ' ')
others=$(echo "$imports" | tr ' ' '\n' | grep -viE '^(kernel32|user32|gdi32|ole32|msvcrt)\.dll$' | grep . || true)
[ -z "$others" ] && pass "bbsintro.exe ($(stat -c %s "$exe") bytes) imports only system DLLs: $imports" ||
  fail "bbsintro.exe imports $others"
block=$(stat -c %s "$build/generated/appended.bin")
cmp -s <(tail -c "$block" "$exe") "$build/generated/appended.bin" && cmp -s <(tail -c "$block" "$build/bbsintro") "$build/generated/appended.bin" &&
  pass "the last $block bytes of bbsintro.exe are the Linux build's appended block" ||
  fail "the block behind bbsintro.exe's image is not the Linux build's"

# ---- The Windows disk's own tests. ----
if [ -f "$root/build-windows/windows_tests.exe" ]; then
  timeout 300 wine "$root/build-windows/windows_tests.exe" >"$work/disk.log" 2>&1 &&
    pass "the Windows disk: $(grep -o '[0-9]* tests from [0-9]* test suite' "$work/disk.log" | tail -1) passed" ||
    { fail "the Windows disk's tests:"; grep -E 'Failure|FAILED|Expected|Which is' "$work/disk.log" | head -20; }
else
  fail "build-windows/windows_tests.exe was not built (GoogleTest's sources, libgtest-dev, are missing)"
fi

# ---- Settings the machine does not take: a message and exit code 2. ----
while read -r setting expected; do
  code=0
  env INTRO_DISPLAY=headless "$setting" timeout 300 wine "$exe" >/dev/null 2>"$work/refused" || code=$?
  [ "$code" -eq 2 ] && grep -q "$expected" "$work/refused" && pass "$setting: exit code 2, '$expected'" ||
    fail "$setting: exit code $code, $(tr -d '\r' <"$work/refused")"
done <<'EOF'
INTRO_CPU=68000 INTRO_CPU: unknown value
INTRO_RECORD=C:\rec.mp4 not a video file
INTRO_OVERLAY=state off or a folder's absolute path
EOF

# ---- Headless recordings, byte for byte as on Linux. ----
# Each run on a fresh copy of its executable, whose settings byte it may change.
while read -r sound keys; do
  rm -rf "$work/l" "$work/w"
  mkdir -p "$work/l" "$work/w"
  cp "$build/bbsintro" "$work/l/bbsintro"
  cp "$exe" "$work/w/bbsintro.exe"
  INTRO_SOUND=$sound INTRO_DISPLAY=headless INTRO_KEYS="$keys" INTRO_RECORD="$work/l/rec" timeout 120 \
    "$work/l/bbsintro" >"$work/l/out" 2>&1 || true
  INTRO_SOUND=$sound INTRO_DISPLAY=headless INTRO_KEYS="$keys" INTRO_RECORD="$(winpath "$work/w/rec")" timeout 300 \
    wine "$work/w/bbsintro.exe" >"$work/w/out" 2>&1 || true
  (cd "$work/l/rec" && sha256sum -- *) >"$work/l/sums"
  (cd "$work/w/rec" && sha256sum -- *) >"$work/w/sums"
  files=$(wc -l <"$work/l/sums")
  if [ "$files" -gt 100 ] && grep -q audio.wav "$work/l/sums" && cmp -s "$work/l/sums" "$work/w/sums"; then
    pass "$sound, $keys: all $files files (frames and audio.wav) equal the Linux build's (digest $(sha256sum <"$work/l/sums" | cut -c1-16))"
  else
    fail "$sound, $keys: the recordings differ ($files files on Linux, $(wc -l <"$work/w/sums") on Windows; $(diff "$work/l/sums" "$work/w/sums" | grep -c '^>' || true) differ)"
  fi
done <<'EOF'
sb16 0.5:Enter 9:Space
sbpro 0.3:Right 0.35:Down 0.4:Enter 6:Space
EOF

# ---- The settings byte. ----
app=$work/app
mkdir -p "$app"
cp "$exe" "$app/bbsintro.exe"
speed() { tail -c 1 "$1" | od -An -tu1 | tr -d ' '; }
original_speed=$(speed "$exe")
size=$(stat -c %s "$exe")
INTRO_DISPLAY=headless INTRO_KEYS="0.3:Right 0.35:Down 0.4:Enter 2:Space" timeout 300 wine "$app/bbsintro.exe" >/dev/null 2>&1 || true
if cmp -s -n $((size - 1)) "$exe" "$app/bbsintro.exe" && [ "$(stat -c %s "$app/bbsintro.exe")" -eq "$size" ] &&
  [ "$(speed "$app/bbsintro.exe")" -eq $((original_speed + 1)) ]; then
  pass "Enter rewrites only the last byte ($original_speed to $(speed "$app/bbsintro.exe"))"
else
  fail "Enter: the executable is not the original with its last byte changed"
fi
cp "$app/bbsintro.exe" "$work/after-enter"
INTRO_DISPLAY=headless INTRO_KEYS="0.3:Esc" timeout 300 wine "$app/bbsintro.exe" >/dev/null 2>&1 || true
cmp -s "$work/after-enter" "$app/bbsintro.exe" && pass "Escape leaves the executable untouched" ||
  fail "Escape changed the executable"
left=$(find "$app" -mindepth 1 ! -name bbsintro.exe | wc -l)
[ "$left" -eq 0 ] && pass "nothing is left beside the executable after the next run" ||
  fail "left beside the executable: $(find "$app" -mindepth 1 ! -name bbsintro.exe -printf '%f ')"

if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  user=4242
  mkdir -p "$work/user" "$work/locked"
  chown "$user:$user" "$work/user"
  cp "$exe" "$work/locked/bbsintro.exe"
  chmod 555 "$work/locked"
  as_user() {
    setpriv --reuid=$user --regid=$user --clear-groups env HOME="$work/user" WINEPREFIX="$work/user/wine" "$@"
  }
  as_user timeout 600 wineboot -i >/dev/null 2>&1 || fail "wineboot as user $user failed"
  as_user INTRO_DISPLAY=headless INTRO_KEYS="0.3:Right 0.35:Down 0.4:Enter 2:Space" timeout 300 \
    wine "$work/locked/bbsintro.exe" >/dev/null 2>&1 || true
  overlay=$(find "$work/user/wine/drive_c/users" -path '*/AppData/Local/bbsintro/bbsintro.exe-*' -type f | head -1)
  if cmp -s "$exe" "$work/locked/bbsintro.exe" && [ -n "$overlay" ] && cmp -s -n $((size - 1)) "$exe" "$overlay" &&
    [ "$(speed "$overlay")" -eq $((original_speed + 1)) ] && [ "$(find "$work/locked" -mindepth 1 | wc -l)" -eq 1 ]; then
    pass "a folder the user cannot write: the executable untouched, the byte in %LOCALAPPDATA%\\bbsintro\\$(basename "$overlay")"
  else
    fail "a folder the user cannot write: no overlay with the new byte, or the folder changed"
  fi
  as_user WINEPREFIX="$work/user/wine" wineserver -k 2>/dev/null || true
else
  echo "SKIP a folder the user cannot write: needs root to act as another user"
fi

# ---- The window, on Xvfb. ----
start_xvfb "$work" 1920x1080x24
wineserver -k 2>/dev/null || true  # the next start sees the display
# The reference: every frame of the run the window makes, recorded headless.
window_keys="6:Enter"
INTRO_SOUND=none INTRO_DISPLAY=headless INTRO_KEYS="$window_keys 46:Space" INTRO_RECORD="$work/frames" timeout 120 \
  "$build/bbsintro" >/dev/null 2>&1 || true
[ -f "$work/frames/frame-003000.png" ] || { echo "windows_test: the headless reference run is short" >&2; exit 1; }
# The first frame of each scene: the mode change to 320 x 200 is the logo's.
first_graphics=$(for f in "$work"/frames/frame-0004*.png "$work"/frames/frame-0005*.png; do
  [ "$(identify -format %w "$f")" = 320 ] && basename "$f" | cut -c7-12 && break
done)
first_graphics=$((10#$first_graphics))

# Starts the intro in a window; sets intro_pid, window and started (seconds).
start_intro() {
  env "$@" wine "$app/bbsintro.exe" >"$work/intro.out" 2>"$work/intro.err" &
  intro_pid=$!
  window=$(timeout 120 xdotool search --sync --onlyvisible --name '^bbsintro$' 2>/dev/null | head -1)
  started=$(date +%s.%N)
  [ -n "$window" ]
}
# Waits up to $1 seconds for the intro to end; sets code (124 when it did not).
wait_intro() {
  for _ in $(seq $(($1 * 10))); do
    kill -0 "$intro_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$intro_pid" 2>/dev/null; then
    kill -9 "$intro_pid"
    wait "$intro_pid" 2>/dev/null || true
    code=124
  else
    code=0
    wait "$intro_pid" || code=$?
  fi
  intro_pid=""
}
client_size() { xdotool getwindowgeometry "$window" | awk '/Geometry/ {print $2}'; }
sleep_until() { sleep "$(awk -v s="$started" -v a="$1" -v n="$(date +%s.%N)" 'BEGIN { d = s + a - n; print (d > 0 ? d : 0) }')"; }
now() { date +%s.%N; }
# shot NAME: the window's picture; prints the time it was taken (the middle
# of the capture).
shot() {
  local before
  before=$(now)
  import -window "$window" "$work/$1.png"
  awk -v a="$before" -v b="$(now)" 'BEGIN { printf "%.4f", (a + b) / 2 }'
}
# matches NAME FIRST LAST: the frame it shows (frame, its mean difference
# and the next best's); true when one of them is what the window shows.
matches() {
  read -r frame difference runner_up < <($match "$work/$1.png" "$work/frames" "$2" "$3")
  awk -v d="$difference" 'BEGIN { exit !(d < 4) }'
}

cp "$exe" "$app/bbsintro.exe"
if ! start_intro INTRO_SOUND=sb16 INTRO_KEYS="$window_keys"; then
  fail "no window appeared within 120 s"
  cat "$work/intro.err"
else
  [ "$(client_size)" = "1280x960" ] && pass "the window opens at 1280x960" ||
    fail "the window opens at $(client_size), not 1280x960"
  # Windows ends its lines with CR LF.
  tr -d '\r' <"$work/intro.err" | grep -qx 'bbsintro: the intro runs silently: no audio device' &&
    pass "no audio device: 'bbsintro: the intro runs silently: no audio device'" ||
    fail "no audio device: the message is not the one line: $(grep bbsintro "$work/intro.err" || true)"
  sleep_until 4.5
  shot setup >/dev/null
  if matches setup 150 420; then pass "the configuration screen as frame $frame shows it (mean difference $difference)"; else
    fail "the configuration screen differs from the recorded frames (best $frame: $difference, next $runner_up)"; fi
  # The logo's hold: 3 s after its fade from white.
  sleep_until 9
  shot logo >/dev/null
  if matches logo "$first_graphics" $((first_graphics + 400)); then
    pass "the logo as frame $frame shows it (mean difference $difference)"; else
    fail "the logo differs from the recorded frames (best $frame: $difference, next $runner_up)"; fi
  # The pace: the frames shown 20 s apart.
  sleep_until 16
  at1=$(shot scroll1)
  frame1=""
  if matches scroll1 950 1300; then
    frame1=$frame
    pass "the scroller as frame $frame shows it (mean difference $difference, the next best $runner_up)"
  else
    fail "the scroller differs from the recorded frames ($frame: $difference, $runner_up)"
  fi
  # The CPU the process takes over those twenty seconds of the scroller.
  ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
  wine_process=$(pgrep -f 'bbsintro\.exe' | head -1)
  cpu_start=$(ticks "$wine_process")
  sleep_until 36
  at2=$(shot scroll2)
  cpu_end=$(ticks "$wine_process")
  if [ -n "$frame1" ] && matches scroll2 2350 2700; then
    rate=$(awk -v a="$at1" -v b="$at2" -v f1="$frame1" -v f2="$frame" 'BEGIN { printf "%.3f", (f2 - f1) / (b - a) }')
    awk -v r="$rate" 'BEGIN { exit !(r >= 0.99 * 70.086) }' &&
      pass "the scroller's pace: $rate steps a second (frames $frame1 to $frame)" ||
      fail "the scroller's pace: $rate steps a second, below 99% of 70.086"
  else
    fail "the second scroller shot differs from the recorded frames ($frame: $difference, $runner_up)"
  fi
  cpu=$(awk -v t=$((cpu_end - cpu_start)) -v a="$at1" -v b="$at2" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "%.1f", 100 * t / hz / (b - a) }')
  echo "INFO the process under Wine took $cpu% of a core during the scroller"
  # F11 and Alt+Enter: borderless over the screen and back.
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  for toggle in F11 alt+Return; do
    xdotool key --clearmodifiers $toggle
    for _ in $(seq 50); do [ "$(client_size)" = 1920x1080 ] && break; sleep 0.1; done
    [ "$(client_size)" = 1920x1080 ] && pass "$toggle goes full screen" ||
      fail "after $toggle the window is $(client_size), not 1920x1080"
    xdotool key --clearmodifiers $toggle
    for _ in $(seq 50); do [ "$(client_size)" = 1280x960 ] && break; sleep 0.1; done
    [ "$(client_size)" = 1280x960 ] && pass "$toggle again goes back to the window" ||
      fail "after the second $toggle the window is $(client_size)"
  done
  kill -0 "$intro_pid" 2>/dev/null && pass "the toggles did not reach the program" ||
    fail "a toggle reached the program, which ended"
  xdotool key --clearmodifiers space
  wait_intro 60
  [ "$code" -eq 0 ] && pass "Space from the keyboard ends the scroller: exit code 0" ||
    fail "Space from the keyboard: exit code $code"
fi

# ---- Closing the window ends the program with exit code 0. ----
if start_intro INTRO_SOUND=none; then
  sleep 1
  wine taskkill /im bbsintro.exe >/dev/null 2>&1  # WM_CLOSE to the program's windows
  wait_intro 60
  [ "$code" -eq 0 ] && grep -q 'Sound Configuration' "$work/intro.out" &&
    pass "closing the window: exit code 0, the last screen on the console" ||
    fail "closing the window: exit code $code"
else
  fail "no window appeared for the close case"
fi

# ---- The PC's Ctrl+Break: Ctrl+Pause in the window, an interrupt at the console. ----
for way in ctrl+Pause interrupt; do
  if start_intro INTRO_SOUND=none; then
    sleep 1
    if [ "$way" = interrupt ]; then
      kill -INT "$intro_pid"  # Wine's console turns it into Ctrl+C
    else
      xdotool windowfocus --sync "$window" 2>/dev/null || true
      xdotool key --clearmodifiers ctrl+Pause
    fi
    wait_intro 60
    [ "$code" -eq 255 ] && pass "$way is Ctrl+Break: exit code 255" || fail "$way: exit code $code, not 255"
  else
    fail "no window appeared for the $way case"
  fi
done

[ "$failures" -eq 0 ] || { echo "windows_test: $failures failed"; exit 1; }
echo "windows_test: all passed"
