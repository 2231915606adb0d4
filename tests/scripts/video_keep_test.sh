#!/bin/bash
# A video recording (INTRO_RECORD=NAME.mp4) is made beside its name and put
# at the name only once it is finished. Each case starts from a folder that
# holds keep.mp4 (known bytes, or a link, a folder, a pipe) and what else it
# needs, and compares the folder after the run with what it held before:
#   - a recording that fails leaves the folder exactly as it was: nothing
#     damaged, nothing left beside it, no other file changed or removed:
#     keep.mp4 read-only, another user's, a folder, a pipe; a folder the user
#     may not write; a full disk; FFmpeg's libraries missing; a link to
#     /dev/full of another user's, or on a full disk; a kill -9 while it
#     records (the new file had no name to leave); without /proc/self/fd,
#     where the new file has a hidden name from the start, a full disk;
#   - a recording that ends replaces keep.mp4 (an old video, or a link of the
#     user's own, whose target is left alone) with a playable video of mode
#     0666 less the umask; Ctrl+C ends it so too;
#   - SIGNALS (default 100) SIGINT and SIGTERM at random moments of short
#     recordings, four at a time: keep.mp4 is the old file or a playable
#     video, and nothing is left beside it.
# The user's cases run as nobody (setpriv), in a folder nobody owns.
# Usage: video_keep_test.sh BUILD_DIR [SIGNALS]
set -u

build=${1:?usage: video_keep_test.sh BUILD_DIR [SIGNALS]}
signals=${2:-100}
exe=$build/bbsintro
[ -x "$exe" ] || { echo "video_keep_test: no executable at $exe" >&2; exit 1; }
for tool in ffprobe ffmpeg setpriv unshare; do
  command -v $tool >/dev/null || { echo "video_keep_test: $tool is not installed" >&2; exit 1; }
done
[ "$(id -u)" -eq 0 ] || { echo "video_keep_test: runs as root, to act as another user and mount"; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
cp "$exe" "$work/bbsintro" && chmod 755 "$work/bbsintro" && exe=$work/bbsintro
cleanup() {
  for m in "$work"/*/small; do umount "$m" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

export INTRO_DISPLAY=headless INTRO_SOUND=sb16
umask 027
head -c 300000 /dev/urandom >"$work/old.bin"
# nobody may not write the executable: its settings byte goes to an overlay.
mkdir "$work/overlay" && chown nobody:nogroup "$work/overlay"
as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups -- env INTRO_OVERLAY="$work/overlay")

# Everything in a folder: names, kinds, owners, modes, link targets and the
# bytes of its files.
snapshot() {
  (cd "$1" && find . -printf '%p %y %u %m %l\n' | sort && find . -type f -exec sha256sum {} + | sort)
}
# Whether $1 is a whole video a player can read to its end.
playable() {
  local length
  length=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$1" 2>/dev/null)
  awk -v l="${length:-0}" 'BEGIN { exit !(l > 0.5) }' && [ -z "$(ffmpeg -v error -i "$1" -f null - 2>&1)" ]
}
# A fresh folder for a case, with keep.mp4 of the old bytes in it.
folder() {
  local dir=$work/$1
  mkdir "$dir" && cp "$work/old.bin" "$dir/keep.mp4"
  echo "$dir"
}
small_disk() {
  mkdir "$1/small" && mount -t tmpfs -o size=1m,mode=755 tmpfs "$1/small" 2>/dev/null
}
hide_libraries() {
  ldconfig -p | awk '$1 ~ /^libav(codec|format|util)\.so\.[0-9]+$/ { print $NF }' | xargs -r readlink -f | sort -u |
    paste -sd' '
}

# fails NAME DIR SAYS [RUNNER...]: a recording to DIR/keep.mp4 that must
# fail: exit code 1, one line that matches SAYS, DIR as it was.
fails() {
  local name=$1 dir=$2 says=$3
  shift 3
  local before code
  before=$(snapshot "$dir")
  INTRO_KEYS="0.5:Enter 20:Space" INTRO_RECORD="$dir/keep.mp4" timeout 120 "$@" "$exe" >/dev/null 2>"$work/err"
  code=$?
  if [ $code -eq 1 ] && [ "$(wc -l <"$work/err")" -eq 1 ] && grep -qE "$says" "$work/err" &&
    [ "$(snapshot "$dir")" = "$before" ]; then
    pass "$name: exit 1, kept: '$(cat "$work/err")'"
  else
    fail "$name: exit $code, '$(cat "$work/err")'; before and after:"$'\n'"$before"$'\n'"$(snapshot "$dir")"
  fi
}

# replaces NAME DIR OWNER [RUNNER...]: a recording to DIR/keep.mp4 that
# ends: exit 0, keep.mp4 a playable video of OWNER's, mode 640 (umask 027),
# nothing else changed.
replaces() {
  local name=$1 dir=$2 owner=$3
  shift 3
  local before code
  before=$(snapshot "$dir" | grep -vE '(^| )\./keep\.mp4( |$)')
  INTRO_KEYS="0.5:Enter 3:Space" INTRO_RECORD="$dir/keep.mp4" timeout 120 "$@" "$exe" >/dev/null 2>"$work/err"
  code=$?
  local mode
  mode=$(stat -c '%F %U %a' "$dir/keep.mp4" 2>/dev/null)
  if [ $code -eq 0 ] && [ "$mode" = "regular file $owner 640" ] && playable "$dir/keep.mp4" &&
    [ "$(snapshot "$dir" | grep -vE '(^| )\./keep\.mp4( |$)')" = "$before" ]; then
    pass "$name: exit 0, a playable video ($mode)"
  else
    fail "$name: exit $code, '$(cat "$work/err")', keep.mp4: $mode; the rest before and after:"$'\n'"$before"$'\n'"$(snapshot "$dir" | grep -vE '(^| )\./keep\.mp4( |$)')"
  fi
}

echo "== recordings that fail"
dir=$(folder read-only) && chown -R nobody:nogroup "$dir" && chmod 444 "$dir/keep.mp4"
fails "keep.mp4 read-only" "$dir" "keep.mp4: Permission denied$" "${as_nobody[@]}"
dir=$(folder foreign) && chown nobody:nogroup "$dir" && chmod 666 "$dir/keep.mp4"
fails "keep.mp4 another user's, writable" "$dir" "keep.mp4: it belongs to another user$" "${as_nobody[@]}"
dir=$(folder not-a-file) && rm "$dir/keep.mp4" && mkdir "$dir/keep.mp4" && cp "$work/old.bin" "$dir/keep.mp4/inside"
fails "keep.mp4 a folder" "$dir" "keep.mp4: it is a folder$"
dir=$(folder pipe) && rm "$dir/keep.mp4" && mkfifo "$dir/keep.mp4"
fails "keep.mp4 a pipe" "$dir" "keep.mp4: it is not a file$"
dir=$(folder closed-folder) && chown nobody:nogroup "$dir/keep.mp4" && chmod 755 "$dir"
fails "a folder the user may not write" "$dir" "keep.mp4: cannot make a file in $dir: Permission denied$" "${as_nobody[@]}"
dir=$(folder foreign-link) && rm "$dir/keep.mp4" && ln -s /dev/full "$dir/keep.mp4" && chown nobody:nogroup "$dir"
fails "keep.mp4 another user's link to /dev/full" "$dir" "keep.mp4: it belongs to another user$" "${as_nobody[@]}"

dir=$(folder full-disk)
if small_disk "$dir"; then
  cp "$work/old.bin" "$dir/small/keep.mp4"
  free=$(df --output=avail "$dir/small" | tail -1)
  fails "a full disk" "$dir/small" "keep.mp4: .*No space left on device$"
  [ "$(df --output=avail "$dir/small" | tail -1)" = "$free" ] && pass "a full disk: its space is free again" ||
    fail "a full disk: $free KB free before, $(df --output=avail "$dir/small" | tail -1) KB after"
  rm "$dir/small/keep.mp4" && ln -s /dev/full "$dir/small/keep.mp4"
  fails "keep.mp4 a link to /dev/full, on a full disk" "$dir/small" "keep.mp4: .*No space left on device$"
else
  echo "skip: a full disk needs a tmpfs mount, which is refused here"
fi

libraries=$(hide_libraries)
dir=$(folder no-ffmpeg)
if [ -n "$libraries" ] && unshare -m --propagation private true 2>/dev/null; then
  fails "FFmpeg's libraries missing" "$dir" "recording a video needs libavformat.*: install " unshare -m --propagation private \
    sh -c 'for f in $0; do mount --bind /dev/null "$f" || exit 9; done; exec "$@"' "$libraries"
else
  echo "skip: hiding FFmpeg's libraries needs unshare"
fi

# kill -9 while it records: the new file is open, with no name in the folder.
dir=$(folder killed)
before=$(snapshot "$dir")
INTRO_KEYS="0.5:Enter 600:Space" INTRO_RECORD="$dir/keep.mp4" "$exe" >/dev/null 2>&1 &
pid=$!
sleep 2
unnamed=$(ls -l /proc/$pid/fd 2>/dev/null | grep -c "$dir/#[0-9]* (deleted)")
during=$(snapshot "$dir")
kill -KILL $pid
wait $pid 2>/dev/null
if [ "$unnamed" -eq 1 ] && [ "$during" = "$before" ] && [ "$(snapshot "$dir")" = "$before" ]; then
  pass "kill -9 while recording: the new file had no name, the folder is as it was"
else
  fail "kill -9 while recording: $unnamed unnamed file(s) open; before, during, after:"$'\n'"$before"$'\n'"$during"$'\n'"$(snapshot "$dir")"
fi

# Without its /proc/self/fd an unnamed file cannot be named: the new file
# has a hidden name from the start.
dir=$(folder no-proc)
no_proc=(unshare -m --propagation private sh -c 'mount -t tmpfs none /proc/$$/fd && exec "$@"' sh)
if small_disk "$dir" && "${no_proc[@]}" true 2>/dev/null; then
  cp "$work/old.bin" "$dir/small/keep.mp4"
  fails "without /proc/self/fd, a full disk" "$dir/small" "keep.mp4: .*No space left on device$" "${no_proc[@]}"
  rm "$dir/small/keep.mp4"
  umount "$dir/small"
  cp "$work/old.bin" "$dir/keep.mp4"
  replaces "without /proc/self/fd, over an old file" "$dir" root "${no_proc[@]}"
else
  echo "skip: hiding /proc/self/fd needs unshare and a tmpfs mount"
fi

echo "== recordings that end"
dir=$(folder old-video) && cp "$dir/keep.mp4" "$dir/other.bin"
INTRO_KEYS="0.5:Enter 1:Space" INTRO_RECORD="$dir/keep.mp4" "$exe" >/dev/null 2>&1
playable "$dir/keep.mp4" || fail "the old video could not be recorded"
replaces "over an old file of root's" "$dir" root
dir=$(folder nobodys) && chown -R nobody:nogroup "$dir"
replaces "over an old file of nobody's, as nobody" "$dir" nobody "${as_nobody[@]}"
dir=$(folder own-link) && mv "$dir/keep.mp4" "$dir/target.bin" && ln -s target.bin "$dir/keep.mp4"
replaces "over a link of the user's own: the link replaced, its target as it was" "$dir" root

dir=$(folder interrupted)
INTRO_KEYS="0.5:Enter 600:Space" INTRO_RECORD="$dir/keep.mp4" "$exe" >/dev/null 2>&1 &
pid=$!
sleep 3
kill -INT $pid
wait $pid
code=$?
if [ $code -eq 255 ] && playable "$dir/keep.mp4" && [ "$(ls -A "$dir")" = "keep.mp4" ]; then
  pass "Ctrl+C: exit 255, keep.mp4 a playable video, nothing beside it"
else
  fail "Ctrl+C: exit $code, folder: $(ls -A "$dir" | paste -sd' ')"
fi

echo "== $signals signals at random moments"
old_sum=$(sha256sum <"$work/old.bin")
# One run: a recording of about ten seconds of intro, a signal within the
# 0 to 2 s it takes; prints the signal and old, new or what is wrong.
signalled() {
  local dir=$work/signal-$1 signal=$2
  mkdir "$dir" && cp "$work/old.bin" "$dir/keep.mp4"
  INTRO_KEYS="0.5:Enter 3:Space" INTRO_RECORD="$dir/keep.mp4" "$exe" >/dev/null 2>&1 &
  local pid=$!
  sleep "$(awk -v r="$RANDOM" 'BEGIN { printf "%.3f", r % 2000 / 1000 }')"
  kill -"$signal" $pid 2>/dev/null
  wait $pid 2>/dev/null
  if [ "$(ls -A "$dir")" != "keep.mp4" ]; then
    echo "$signal left: $(ls -A "$dir" | paste -sd' ')"
  elif [ "$(sha256sum <"$dir/keep.mp4")" = "$old_sum" ]; then
    echo "$signal old"
  elif ffprobe -v error -show_entries format=duration "$dir/keep.mp4" >/dev/null 2>&1; then
    echo "$signal new"
  else
    echo "$signal damaged"
  fi
  rm -rf "$dir"
}
for ((i = 0; i < signals; i += 4)); do
  for ((j = i; j < i + 4 && j < signals; ++j)); do
    signalled $j "$([ $((j % 2)) -eq 0 ] && echo INT || echo TERM)" >"$work/result-$j" &
  done
  wait
done
cat "$work"/result-* >"$work/results" 2>/dev/null
counts=$(sort "$work/results" | uniq -c | awk '{ $1 = $1; print }' | paste -sd',' | sed 's/,/, /g')
if ! grep -qvE '^(INT|TERM) (old|new)$' "$work/results" && [ "$(wc -l <"$work/results")" -eq "$signals" ]; then
  pass "$signals signals: $counts; none damaged, nothing left"
else
  fail "$signals signals: $counts"
fi

[ $failures -eq 0 ] || { echo "video_keep_test: $failures failure(s)" >&2; exit 1; }
echo "video_keep_test: all passed"
