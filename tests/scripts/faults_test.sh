#!/usr/bin/env bash
# The built intro under faults, as a user would meet them: machine settings
# at their edges, a recording onto a disk that fills up, and an executable
# the user cannot write, with and without the per-user overlay.
# Usage: faults_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: faults_test.sh BUILD_DIR}" && pwd)
exe="$build/bbsintro"
work=$(mktemp -d)
chmod 755 "$work"
cleanup() {
  umount "$work/small" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
last_byte() { tail -c 1 "$1" | od -An -tu1 | tr -d ' '; }

# expect CODE TEXT ENV...: the intro exits with CODE and says TEXT.
expect() {
  local code=$1 text=$2
  shift 2
  local got=0
  env "$@" timeout 60 "$exe" >"$work/out" 2>&1 || got=$?
  [ "$got" -eq "$code" ] || fail "$* exits $got, not $code: $(tail -2 "$work/out")"
  grep -qF -- "$text" "$work/out" || fail "$* does not say \"$text\": $(tail -2 "$work/out")"
}

echo "== settings at their edges"
touch "$work/a-file"
for keys in 1e6:Enter 0x1p3:Enter 86401:Enter inf:Enter nan:Enter -1:Enter +1:Enter 1..5:Enter; do
  expect 2 "is not a time in seconds" INTRO_DISPLAY=headless "INTRO_KEYS=$keys"
done
expect 2 "is not a folder" INTRO_DISPLAY=headless INTRO_RECORD="$work/a-file" INTRO_KEYS=0.5:Esc
expect 2 "recording is for headless runs" INTRO_RECORD="$work/frames" INTRO_KEYS=0.5:Esc
[ ! -e "$work/frames" ] || fail "a refused recording made its folder"
expect 2 "INTRO_OVERLAY" INTRO_DISPLAY=headless INTRO_OVERLAY=relative/folder INTRO_KEYS=0.5:Esc

echo "== recording onto a disk that fills up"
mkdir "$work/small"
if mount -t tmpfs -o size=1m tmpfs "$work/small" 2>/dev/null; then
  code=0
  INTRO_DISPLAY=headless INTRO_RECORD="$work/small/rec" INTRO_KEYS="0.5:Enter 20:Space" timeout 120 "$exe" \
    >/dev/null 2>"$work/err" || code=$?
  [ "$code" -eq 1 ] || fail "a full recording disk exits $code, not 1"
  grep -qE "cannot write $work/small/rec/[a-z0-9.-]+: No space left on device" "$work/err" ||
    fail "the full disk's message: $(cat "$work/err")"
  frames=0
  for png in "$work/small/rec"/frame-*.png; do
    [ -e "$png" ] || continue
    frames=$((frames + 1))
    [ "$(tail -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = "49454e44ae426082" ] || fail "$png is cut short"
  done
  [ "$frames" -gt 0 ] || fail "no frame was recorded before the disk filled"
  wav="$work/small/rec/audio.wav"
  if [ -e "$wav" ]; then
    size=$(stat -c %s "$wav")
    riff=$(od -An -tu4 -j4 -N4 "$wav" | tr -d ' ')
    data=$(od -An -tu4 -j40 -N4 "$wav" | tr -d ' ')
    [ "$riff" -eq $((size - 8)) ] && [ "$data" -eq $((size - 44)) ] ||
      fail "audio.wav of $size bytes claims $data bytes of sound"
  fi
  echo "  $frames whole frames, then: $(cat "$work/err")"
  umount "$work/small"
else
  echo "  skipped: no RAM disk can be mounted here"
fi

echo "== an executable the user cannot write"
user=4242
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  as_user() { setpriv --reuid=$user --regid=$user --clear-groups env "$@"; }
  mkdir -p "$work/installed" "$work/home"
  cp "$exe" "$work/installed/bbsintro"
  chmod 755 "$work/installed" "$work/installed/bbsintro"
  chown "$user:$user" "$work/home"
  installed="$work/installed/bbsintro"
  state="$work/home/state/bbsintro"
  code=0
  as_user INTRO_DISPLAY=headless "INTRO_KEYS=0.5:Right 0.6:Down 1:Enter 2:Esc" "$installed" >"$work/out" 2>&1 ||
    code=$?
  [ "$code" -eq 5 ] || fail "without an overlay the installed copy exits $code, not 5"
  grep -q "Runtime error 005" "$work/out" || fail "without an overlay: $(tail -1 "$work/out")"
  grep -q "^bbsintro: $installed cannot be opened for writing: .*INTRO_OVERLAY=DIR keeps the mixing speed" "$work/out" ||
    fail "without an overlay nothing says which file or what to do: $(head -1 "$work/out")"
  for row in 3 2; do
    keys="0.5:Right"
    [ "$row" -eq 3 ] && keys="$keys 0.6:Down 0.7:Down"
    code=0
    as_user INTRO_DISPLAY=headless INTRO_OVERLAY="$state" "INTRO_KEYS=$keys 0.8:Down 1:Enter 2:Esc" "$installed" \
      >"$work/out" 2>&1 || code=$?
    [ "$code" -eq 0 ] || fail "with an overlay the installed copy exits $code: $(tail -1 "$work/out")"
    overlay=$(echo "$state"/bbsintro-*)
    [ "$(last_byte "$overlay" 2>/dev/null)" = "$((row == 3 ? 4 : 5))" ] ||
      fail "the overlay holds row $(last_byte "$overlay"), not $((row == 3 ? 4 : 5))"
  done
  cmp -s "$exe" "$installed" || fail "the installed copy changed"
  [ "$(ls -A "$state")" = "$(basename "$overlay")" ] || fail "the overlay folder holds $(ls -A "$state")"
  [ "$(stat -c %u:%a "$overlay")" = "$user:600" ] || fail "the overlay is $(stat -c %u:%a "$overlay")"
else
  echo "  skipped: no other user can be made here"
fi

[ "$failures" -eq 0 ] || exit 1
echo "faults_test: passed"
