#!/usr/bin/env bash
# Nothing the intro did not make is touched: each case puts a user's or a
# stranger's file where the intro writes (the overlay's name, a recording's
# names, a recording folder another user made), or kills and signals the
# intro while it commits its settings byte (inside PID namespaces beside a
# run on the host, and while a video records), and then checks every file
# involved. It prints a table: runs, files damaged, copies left, foreign
# files changed or removed.
# Usage: foreign_files_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: foreign_files_test.sh BUILD_DIR}" && pwd)
exe="$build/bbsintro"
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
table=()
# row CASE RUNS DAMAGED LEFT FOREIGN: a line of the table; any count but RUNS fails.
row() {
  table+=("$(printf '%-58s %5s %8s %5s %8s' "$1" "$2" "$3" "$4" "$5")")
  [ "$3" -eq 0 ] && [ "$4" -eq 0 ] && [ "$5" -eq 0 ] || fail "$1: $3 damaged, $4 left, $5 foreign changed"
}
digest() { find "$@" -exec stat -c '%n %F %a %u %h %N' {} + 2>/dev/null | sort; find "$@" -type f -exec sha256sum {} + 2>/dev/null | sort; }
# The executable's bytes but the last, which is a mixing speed row 1..7.
intact() {
  [ "$(stat -c %s "$1")" -eq "$(stat -c %s "$exe")" ] && cmp -s -n "$(($(stat -c %s "$exe") - 1))" "$1" "$exe" &&
    [ "$(tail -c 1 "$1" | od -An -tu1 | tr -d ' ')" -ge 1 ] && [ "$(tail -c 1 "$1" | od -An -tu1 | tr -d ' ')" -le 7 ]
}
copies() { find "$@" -name '.*.commit-*' 2>/dev/null | wc -l; }
confirm_keys="INTRO_KEYS=0.3:Down 0.4:Enter 2:Space"

if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
  echo "foreign_files_test: skipped: needs root to act as two users"
  exit 0
fi
user=4242
stranger=4343
as() {
  local who=$1
  shift
  setpriv --reuid="$who" --regid="$who" --clear-groups env "$@"
}

echo "== the overlay's name"
# The other users run this copy: the build's folder may be closed to them.
mkdir -p "$work/installed"
cp "$exe" "$work/installed/bbsintro"
chmod 555 "$work/installed/bbsintro"
mkdir -p "$work/home"
chown "$user:$user" "$work/home"
state="$work/home/state"
# The first run makes the overlay; its name is the one the next cases take.
as $user INTRO_DISPLAY=headless INTRO_OVERLAY="$state" "$confirm_keys" "$work/installed/bbsintro" >/dev/null 2>&1 ||
  fail "the first overlay run failed"
overlay=$(find "$state" -maxdepth 1 -name 'bbsintro-*' -printf '%f\n')
[ -n "$overlay" ] || fail "no overlay was made"
for kind in notes link folder; do
  rm -rf "$state" && as $user mkdir -p "$state"
  as $user sh -c "echo 'my notes' >'$work/home/notes'; echo 'my bin' >'$state/bbsintro'"
  case $kind in
  notes) as $user cp "$work/home/notes" "$state/$overlay" ;;
  link) as $user ln -s "$work/home/notes" "$state/$overlay" ;;
  folder) as $user mkdir "$state/$overlay" ;;
  esac
  before=$(digest "$work/home")
  code=0
  as $user INTRO_DISPLAY=headless INTRO_OVERLAY="$state" "$confirm_keys" "$work/installed/bbsintro" >"$work/out" 2>&1 ||
    code=$?
  [ "$code" -eq 0 ] || fail "with $kind at the overlay's name the run exits $code: $(tail -2 "$work/out")"
  grep -q "is not this program's.*left as it is; the speed will not be remembered" "$work/out" ||
    fail "with $kind at the overlay's name: $(head -1 "$work/out")"
  changed=0
  [ "$before" = "$(digest "$work/home")" ] || changed=1
  damaged=0
  intact "$work/installed/bbsintro" || damaged=1
  row "overlay name held by the user's $kind" 1 $damaged "$(copies "$state")" $changed
done

echo "== an overlay folder that cannot be made"
as $user touch "$work/home/stray"
for folder in /proc/nonexistent/state "$work/home/stray" "$work/home/stray/state"; do
  code=0
  as $user INTRO_DISPLAY=headless INTRO_OVERLAY="$folder" "$confirm_keys" "$work/installed/bbsintro" >"$work/out" 2>&1 ||
    code=$?
  # Exit 0 after the Space: the run went on past Enter to the scroller and out.
  [ "$code" -eq 0 ] || fail "INTRO_OVERLAY=$folder exits $code: $(tail -2 "$work/out")"
  grep -q "cannot make the folder.*the speed will not be remembered" "$work/out" ||
    fail "INTRO_OVERLAY=$folder: $(head -1 "$work/out")"
  row "overlay folder $(basename "$folder") cannot be made" 1 0 0 "$([ -f "$work/home/stray" ] && echo 0 || echo 1)"
done

echo "== a recording folder another user made"
mkdir -p "$work/shared" && chmod 1777 "$work/shared"
as $user sh -c "echo 'victim' >'$work/home/precious'"
as $stranger mkdir "$work/shared/rec"
as $stranger chmod 777 "$work/shared/rec"
as $stranger ln -s "$work/home/precious" "$work/shared/rec/audio.wav"
as $stranger ln -s "$work/home/precious" "$work/shared/rec/frame-000000.png"
as $user mkdir "$work/shared/open"
as $user chmod 777 "$work/shared/open"
for folder in "$work/shared/rec" "$work/shared/open"; do
  before=$(digest "$work/home" "$work/shared")
  code=0
  as $user INTRO_DISPLAY=headless INTRO_RECORD="$folder" "INTRO_KEYS=0.3:Enter 1:Space" "$work/installed/bbsintro" >"$work/out" 2>&1 ||
    code=$?
  [ "$code" -eq 2 ] || fail "INTRO_RECORD=$folder exits $code, not 2"
  [ "$(wc -l <"$work/out")" -eq 1 ] || fail "INTRO_RECORD=$folder says more than one line: $(cat "$work/out")"
  changed=0
  [ "$before" = "$(digest "$work/home" "$work/shared")" ] || changed=1
  row "record folder: $(sed 's/.*" //' "$work/out" | cut -c1-30)" 1 0 0 $changed
done

echo "== links and strangers' files at a recording's names"
as $user mkdir -m 1777 "$work/home/rec"
as $user ln -s "$work/home/precious" "$work/home/rec/audio.wav"
as $stranger sh -c "echo 'theirs' >'$work/home/rec/frame-000000.png'"
before=$(digest "$work/home")
code=0
as $user INTRO_DISPLAY=headless INTRO_RECORD="$work/home/rec" "INTRO_KEYS=0.3:Enter 1:Space" "$work/installed/bbsintro" >"$work/out" 2>&1 ||
  code=$?
[ "$code" -eq 1 ] || fail "a recording onto others' names exits $code, not 1"
grep -q "left as it is" "$work/out" || fail "a recording onto others' names: $(cat "$work/out")"
changed=0
[ "$before" = "$(digest "$work/home")" ] || changed=1
row "a link and a stranger's file at a recording's names" 1 0 0 $changed

echo "== kills inside PID namespaces beside a run on the host"
if unshare -pf --mount-proc true 2>/dev/null; then
  mkdir -p "$work/ns"
  cp "$exe" "$work/ns/bbsintro"
  ( # The host run: confirms a speed again and again while the namespaces' runs are killed.
    # A run refused because a namespace's finished commit replaced its file
    # (before its start, its open or its commit) is as it should be.
    replaced="another file has been put at its name|cannot tell for certain which file is running"
    replaced="$replaced|writes only the running program.s own file"
    : >"$work/ns-host-refused"
    : >"$work/ns-host-failed"
    for i in $(seq 1 400); do
      code=0
      env INTRO_DISPLAY=headless "$confirm_keys" "$work/ns/bbsintro" >/dev/null 2>"$work/ns-host-run" || code=$?
      if [ "$code" -ne 0 ]; then
        if grep -qE "$replaced" "$work/ns-host-run"; then
          echo "$code" >>"$work/ns-host-refused"
        else
          { echo "exit $code"; cat "$work/ns-host-run"; } >>"$work/ns-host-failed"
        fi
      fi
      [ -e "$work/ns/stop" ] && break
    done
  ) &
  host=$!
  kills=0 damaged=0
  for i in $(seq 1 60); do
    unshare -pf --mount-proc sh -c "env INTRO_DISPLAY=headless '$confirm_keys' '$work/ns/bbsintro' >/dev/null 2>&1 &
      sleep 0.00$((RANDOM % 10)); kill -9 \$! 2>/dev/null; wait" 2>/dev/null || true
    kills=$((kills + 1))
    intact "$work/ns/bbsintro" || damaged=$((damaged + 1))
  done
  touch "$work/ns/stop"
  wait $host
  replaced=$(wc -l <"$work/ns-host-refused")
  [ ! -s "$work/ns-host-failed" ] || fail "runs on the host failed beside the namespaces: $(cat "$work/ns-host-failed")"
  # The next run removes what a kill left between naming and renaming.
  env INTRO_DISPLAY=headless "$confirm_keys" "$work/ns/bbsintro" >/dev/null 2>&1 || fail "the run after the kills failed"
  intact "$work/ns/bbsintro" || damaged=$((damaged + 1))
  row "kill -9 in a PID namespace (host runs refused: $replaced)" $kills $damaged "$(copies "$work/ns")" 0
else
  echo "  skipped: no PID namespace can be made here"
fi

echo "== signals while the settings byte is committed and a video records"
# Each signal is sent once the run has its copy open (an unnamed file in the
# executable's folder, or a named one), so it lands inside the commit.
if env INTRO_DISPLAY=headless "INTRO_KEYS=0.2:Esc" INTRO_RECORD="$work/probe.mp4" "$exe" >/dev/null 2>&1; then
  mkdir -p "$work/videos"
  for signal in TERM HUP; do
    folder="$work/video-$signal"
    mkdir -p "$folder"
    runs=0 signals=0 damaged=0
    for i in $(seq 1 75); do
      rm -f "$folder/bbsintro"
      cp "$exe" "$folder/bbsintro"
      env INTRO_DISPLAY=headless "$confirm_keys" INTRO_RECORD="$work/videos/v.mp4" "$folder/bbsintro" \
        >/dev/null 2>&1 &
      pid=$!
      while kill -0 $pid 2>/dev/null; do
        if ls -l "/proc/$pid/fd" 2>/dev/null | grep -qE "\.commit-|$folder/#[0-9]+ \(deleted\)"; then
          kill -s "$signal" $pid 2>/dev/null && signals=$((signals + 1))
          break
        fi
      done
      wait $pid 2>/dev/null || true
      runs=$((runs + 1))
      intact "$folder/bbsintro" || damaged=$((damaged + 1))
    done
    [ "$signals" -ge 10 ] || fail "only $signals of $runs SIG$signal reached a commit"
    row "SIG$signal inside the commit while a video records ($signals)" $runs $damaged "$(copies "$folder")" 0
  done
else
  echo "  skipped: no video can be recorded here (FFmpeg's libraries)"
fi

printf '%-58s %5s %8s %5s %8s\n' case runs damaged left foreign
printf '%s\n' "${table[@]}"
[ "$failures" -eq 0 ] || exit 1
echo "foreign_files_test: passed"
