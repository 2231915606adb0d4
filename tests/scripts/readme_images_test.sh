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
  # Every frame side by side, so that one comparison covers them all.
  convert "$committed" -coalesce +append "$work/committed.png"
  convert "$made" -coalesce +append "$work/made.png"
  differ=$(compare -metric AE "$work/committed.png" "$work/made.png" null: 2>&1)
  if [ "$differ" = "0" ]; then
    echo "ok: docs/images/$name is what the build records"
  else
    echo "FAIL: docs/images/$name differs from the build's ($differ pixels): run scripts/readme-images.sh build" >&2
    failures=$((failures + 1))
  fi
done
[ $failures -eq 0 ]
