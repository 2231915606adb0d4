#!/bin/bash
# The README's pictures in docs/images are what the current build records:
# made again from a headless run (scripts/readme-images.sh) and compared
# pixel for pixel, every frame of the GIF included.
# Usage: readme_images_test.sh BUILD_DIR
set -u
build=${1:?usage: readme_images_test.sh BUILD_DIR}
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$root/scripts/readme-images.sh" "$build" "$work/images" >/dev/null || { echo "FAIL: readme-images.sh failed" >&2; exit 1; }
failures=0
for name in setup.png logo.png scroller.png scroller.gif; do
  committed=$root/docs/images/$name made=$work/images/$name
  if [ ! -f "$committed" ]; then
    echo "FAIL: docs/images/$name is missing" >&2; failures=$((failures + 1)); continue
  fi
  rm -f "$work"/committed-* "$work"/made-*
  convert "$committed" -coalesce "$work/committed-%03d.png" && convert "$made" -coalesce "$work/made-%03d.png" ||
    { echo "FAIL: docs/images/$name cannot be read" >&2; failures=$((failures + 1)); continue; }
  differ=0
  [ "$(ls "$work"/committed-* | wc -l)" = "$(ls "$work"/made-* | wc -l)" ] || differ="a different number of frames"
  for frame in "$work"/committed-*; do
    [ "$differ" = "0" ] || break
    differ=$(compare -metric AE "$frame" "${frame/committed-/made-}" null: 2>&1)
  done
  if [ "$differ" = "0" ]; then
    echo "ok: docs/images/$name is what the build records"
  else
    echo "FAIL: docs/images/$name differs from the build's ($differ): run scripts/readme-images.sh build" >&2
    failures=$((failures + 1))
  fi
done
[ $failures -eq 0 ]
