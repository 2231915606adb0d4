#!/bin/bash
# Recording a headless run to a video file (INTRO_RECORD=NAME.mp4):
#   - the file's streams as a player sees them (ffprobe): 1440 x 1080 H.264 at
#     the machine's 70.086 frames a second, one frame per displayed frame,
#     AAC stereo at 48 kHz lasting as long as the picture;
#   - a frame from the middle of the scroller is the headless recording's
#     frame of that moment (both reduced to 320 x 240, within the codec's
#     error), and not its neighbours, which the band has moved on from;
#   - the sound is silent while the configuration screen shows and plays in
#     the scroller;
#   - an interrupt from the terminal ends the run as Ctrl+Break does, and the
#     file is still complete;
#   - (what a recording that fails leaves at its name: video_keep_test.sh)
#   - FFmpeg's libraries missing: one line naming what to install, exit code
#     1, nothing written (as root, with libavcodec hidden in a mount namespace).
# Usage: video_test.sh BUILD_DIR
set -u

build=${1:?usage: video_test.sh BUILD_DIR}
exe=$build/bbsintro
[ -x "$exe" ] || { echo "video_test: no executable at $exe" >&2; exit 1; }
for tool in ffprobe ffmpeg convert compare; do
  command -v $tool >/dev/null || { echo "video_test: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
cp "$exe" "$work/bbsintro" && exe=$work/bbsintro
intro_pid=""
cleanup() {
  [ -n "$intro_pid" ] && kill "$intro_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

keys="0.5:Enter 12:Space"
export INTRO_DISPLAY=headless INTRO_SOUND=sb16
INTRO_KEYS="$keys" INTRO_RECORD="$work/frames" "$exe" >/dev/null 2>&1 || fail "the folder recording failed"
INTRO_KEYS="$keys" INTRO_RECORD="$work/intro.mp4" "$exe" >/dev/null 2>"$work/record.err"
code=$?
[ $code -eq 0 ] || { fail "recording exits with $code: $(cat "$work/record.err")"; exit 1; }
frames=$(ls "$work/frames" | grep -c '^frame-')

probe() { ffprobe -v error -select_streams "$1" -show_entries "stream=$2" -of default=nw=1:nk=1 "$work/intro.mp4"; }
video=$(probe v codec_name,width,height,r_frame_rate | paste -sd' ')
[ "$video" = "h264 1440 1080 125875/1796" ] && pass "picture stream: $video" || fail "picture stream is '$video'"
counted=$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of default=nw=1:nk=1 "$work/intro.mp4")
[ "$counted" = "$frames" ] && pass "$counted frames, as many as the headless run shows" ||
  fail "$counted frames in the video, $frames in the folder recording"
audio=$(probe a codec_name,sample_rate,channels | paste -sd' ')
[ "$audio" = "aac 48000 2" ] && pass "sound stream: $audio" || fail "sound stream is '$audio'"
picture_length=$(probe v duration)
sound_length=$(probe a duration)
awk -v v="$picture_length" -v a="$sound_length" 'BEGIN { d = v - a; exit !(d < 0.03 && d > -0.03) }' &&
  pass "sound lasts as long as the picture ($sound_length s, $picture_length s)" ||
  fail "sound lasts $sound_length s, picture $picture_length s"

# Frame 700 (10 s): the scroller runs. Its neighbours differ by the band's 3 pixels.
ffmpeg -v error -y -i "$work/intro.mp4" -vf "select=eq(n\,700)" -vframes 1 "$work/video.png"
convert "$work/video.png" -filter box -resize '320x240!' "$work/video-small.png"
error_at() {
  convert "$work/frames/frame-000$1.png" -filter box -resize '320x240!' "$work/headless-small.png"
  compare -metric RMSE "$work/video-small.png" "$work/headless-small.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/'
}
same=$(error_at 700) before=$(error_at 699) after=$(error_at 701)
if awk -v s="$same" -v b="$before" -v a="$after" 'BEGIN { exit !(s < 0.07 && b > 1.5 * s && a > 1.5 * s) }'; then
  pass "video frame 700 is the headless frame 700 (RMSE $same; 699: $before, 701: $after)"
else
  fail "video frame 700 against headless 699/700/701: $before $same $after"
fi

# The sound: digital silence before the card starts, music in the scroller.
level() {
  ffmpeg -v error -ss "$1" -t "$2" -i "$work/intro.mp4" -vn -f wav - 2>/dev/null | sox -t wav - -n stat 2>&1 |
    awk '/RMS     amplitude/ { print $3 }'
}
quiet=$(level 0 0.4) loud=$(level 10 1)
awk -v q="$quiet" -v l="$loud" 'BEGIN { exit !(q < 0.0001 && l > 0.01) }' &&
  pass "silent on the configuration screen (RMS $quiet), music in the scroller (RMS $loud)" ||
  fail "sound levels: configuration screen $quiet, scroller $loud"

# Ctrl+C at the terminal in the middle of a long recording.
INTRO_KEYS="0.5:Enter 600:Space" INTRO_RECORD="$work/long.mp4" "$exe" >/dev/null 2>&1 &
intro_pid=$!
sleep 3
kill -INT $intro_pid
wait $intro_pid
code=$?
intro_pid=""
length=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$work/long.mp4" 2>/dev/null)
if [ $code -eq 255 ] && awk -v l="${length:-0}" 'BEGIN { exit !(l > 1) }'; then
  pass "Ctrl+C: exit code 255, a complete file of $length s"
else
  fail "Ctrl+C: exit code $code, file length '${length}'"
fi

# FFmpeg's codec library replaced by an empty file, for this run only.
codec_files=$(ldconfig -p | awk '$1 ~ /^libavcodec\.so\.[0-9]+$/ { print $NF }' | xargs -r readlink -f | sort -u)
if [ "$(id -u)" -eq 0 ] && [ -n "$codec_files" ] && unshare -m --propagation private true 2>/dev/null; then
  INTRO_KEYS="$keys" INTRO_RECORD="$work/none.mp4" unshare -m --propagation private \
    sh -c 'for f in $0; do mount --bind /dev/null "$f" || exit 9; done; exec "$1"' "$codec_files" "$exe" \
    >/dev/null 2>"$work/none.err"
  code=$?
  if [ $code -eq 1 ] && [ "$(wc -l <"$work/none.err")" -eq 1 ] &&
    grep -q "recording a video needs libavformat.*libavcodec.*: install " "$work/none.err" && [ ! -e "$work/none.mp4" ]; then
    pass "without libavcodec: exit 1, '$(cat "$work/none.err")'"
  else
    fail "without libavcodec: exit $code, '$(cat "$work/none.err")'"
  fi
else
  echo "skip: hiding libavcodec needs root and unshare"
fi

[ $failures -eq 0 ] || { echo "video_test: $failures failure(s)" >&2; exit 1; }
echo "video_test: all passed"
