#!/usr/bin/env bash
# Makes the README's pictures from a headless run of a build:
#   setup.png     the sound configuration screen, faded in whole, on the
#                 Sound Blaster 16 it finds
#   logo.png      the logo at full colour
#   scroller.png  the main picture with the scroller
#   scroller.gif  two seconds of the scroller band, every second frame
# each shown at 4:3 and scaled sharply to 960 x 720 (the GIF's band to 960
# wide): enlarged by whole factors first, then filtered down, so that no row
# or column is dropped or doubled unevenly.
# Usage: readme-images.sh BUILD_DIR [OUT_DIR]   (default docs/images)
set -euo pipefail
build=${1:?usage: readme-images.sh BUILD_DIR [OUT_DIR]}
root=$(cd "$(dirname "$0")/.." && pwd)
out=${2:-$root/docs/images}
for tool in convert; do
  command -v $tool >/dev/null || { echo "readme-images: $tool is not installed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/bbsintro" "$work/bbsintro"
INTRO_DISPLAY=headless INTRO_SOUND=sb16 INTRO_KEYS="2.2:Enter 16.7:Space" INTRO_RECORD="$work/frames" \
  "$work/bbsintro" >/dev/null 2>&1
mkdir -p "$out"
frame() { printf '%s/frames/frame-%06d.png' "$work" "$1"; }
# No dates in the files: the same run gives the same bytes.
still=(-define png:exclude-chunks=date,time +set date:create +set date:modify)
sharp() {  # SOURCE WIDTHxHEIGHT-of-4:3-output OUT
  local w h
  read -r w h < <(identify -format '%w %h\n' "$1")
  local target_w=${2%x*} target_h=${2#*x}
  local fx=$(((target_w + w - 1) / w)) fy=$(((target_h + h - 1) / h))
  convert "$1" -sample "$((w * fx))x$((h * fy))!" -filter Triangle -resize "${target_w}x${target_h}!" \
    "${still[@]}" "$3"
}
sharp "$(frame 150)" 960x720 "$out/setup.png"
sharp "$(frame 419)" 960x720 "$out/logo.png"
sharp "$(frame 1049)" 960x720 "$out/scroller.png"
# The band, lines 164..199 of the picture, at the same scale as the stills.
frames=()
for n in $(seq 1049 2 1188); do
  convert "$(frame "$n")" -crop 320x36+0+164 +repage "$work/band-$n.png"
  sharp "$work/band-$n.png" 960x130 "$work/band-big-$n.png"
  frames+=("$work/band-big-$n.png")
done
convert -delay 3 -loop 0 "${frames[@]}" -layers Optimize "$out/scroller.gif"
echo "readme-images: wrote $out"
