#!/usr/bin/env bash
# Makes a board's own intro from a content folder.
#
#   scripts/make-intro.sh --init DIR   writes a starter folder: our own content
#                                      and a README saying what each file is
#   scripts/make-intro.sh DIR          builds DIR/out/bbsintro from DIR, taking
#                                      every file DIR leaves out from our own
#                                      content; the pictures and glyph sheet it
#                                      made go beside it in DIR/out/
#
# The source tree is not touched: the build lives in DIR/out/build.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: $0 DIR | $0 --init DIR" >&2
  exit 2
}

init() {
  local dir=$1
  if [ -e "$dir" ] && [ -n "$(ls -A "$dir" 2>/dev/null)" ]; then
    echo "$0: $dir exists and is not empty; --init writes a new folder and overwrites nothing" >&2
    exit 1
  fi
  mkdir -p "$dir"
  for part in scroll music setup; do
    cp -r "$source_dir/content/$part" "$dir/"
  done
  # Only the pictures themselves: the painters' notes and name file beside them
  # are how our own pictures were made, not what a folder's build reads.
  mkdir -p "$dir/pictures"
  cp "$source_dir/content/pictures/logo.png" "$source_dir/content/pictures/main.png" "$dir/pictures/"
  echo 1 >"$dir/setup/speed-row.txt"
  cat >"$dir/README.md" <<'README'
# Your intro's content

Change what you like, then build with `scripts/make-intro.sh THIS-FOLDER` from the
intro's source tree: the intro is `out/bbsintro`. A file you delete is taken from the
intro's own content. docs/make-your-own.md in the source tree tells every rule in full.

| File | What it is | Rules |
|---|---|---|
| scroll/scrolltext.txt | the scroll text | UTF-8; `#` lines and empty lines are comments; each other line scrolls, joined by line breaks; a line between bars `|...|` keeps its blanks; lower case shows as capitals; every character needs a glyph in the font; at most 16,384 bytes |
| scroll/font.png | the scroll font's glyph sheet (ours) | 8-bit indexed; 28-pixel cells framed by index 255; only the 14 font greys; first and last column of a glyph blank; the space last |
| scroll/font.ttf or font.otf | (instead of font.png) any outline font, drawn into a bevelled sheet for you | its characters are those of scroll/font.chars, or ours |
| scroll/font.chars | (optional) the characters your font draws, e.g. `ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,:;!?-+/@()[]'` | printable ASCII; the space is added last |
| pictures/logo.png | the opening logo | any PNG (alpha allowed), scaled into rows 53..144; an indexed 320 x 200 PNG that keeps the rules is used as it is |
| pictures/main.png | the picture behind the scroller | any PNG, scaled to the 4:3 screen; rows 167..199 are the scroll band's frame and hide the picture there |
| music/music.mod | (optional) a ProTracker module: replaces the song | M.K., M!K!, FLT4, 6CHN, 8CHN.. up to 16 channels |
| music/song.txt, music/samples/ | our song as tracker text, with its samples | see the text's header |
| setup/credits.txt | (optional) the configuration screen's credits | lines `coding: NAME`, `music: NAME`, `music, second line: TEXT`, `sound routines: NAME`, `logo graphics: NAME`, `main graphics: NAME`; left ones in columns 9-52, right ones in 70-79 |
| setup/screen.txt | the whole configuration screen | see its header |
| setup/speed-row.txt | the mixing speed row the intro ships with | 1 (4000 hz) to 7 (44000 hz) |
README
  echo "$dir: a starter folder; change it, then run: $0 $dir"
}

# A short headless run of the built intro: it must end as it should and its
# card must play something of the module (a module that did not load, or
# took the memory the pictures need, is silence or a run-time error).
check_plays() {
  local intro=$1 out=$2 record
  record=$(mktemp -d "$out/check.XXXXXX")
  if ! INTRO_DISPLAY=headless INTRO_SOUND=sb16 INTRO_KEYS="0.5:Enter 10:Space" INTRO_RECORD="$record" \
    "$intro" >"$record/run.log" 2>&1; then
    echo "$0: the built intro does not run to its end headless:" >&2
    cat "$record/run.log" >&2
    rm -rf "$record"
    exit 1
  fi
  if [ "$(tail -c +45 "$record/audio.wav" | tr -d '\000' | head -c 1 | wc -c)" -eq 0 ]; then
    echo "$0: the built intro plays no music in its first 10 seconds: its module did not load or is silent there" >&2
    rm -rf "$record"
    exit 1
  fi
  rm -rf "$record"
}

build() {
  local dir
  dir=$(cd "$1" && pwd)
  local out=$dir/out
  mkdir -p "$out"
  local generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  cmake -S "$source_dir" -B "$out/build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=OFF -DINTRO_CONTENT="$dir" >"$out/configure.log" || { cat "$out/configure.log" >&2; exit 1; }
  cmake --build "$out/build" --target shipped
  check_plays "$out/build/bbsintro" "$out"
  cp "$out/build/bbsintro" "$out/bbsintro"
  cp "$out/build/generated/pictures/logo.png" "$out/logo.png"
  cp "$out/build/generated/pictures/main.png" "$out/main.png"
  [ -f "$out/build/generated/scroll/font.png" ] && cp "$out/build/generated/scroll/font.png" "$out/font.png"
  echo "$out/bbsintro: built from $dir (the pictures it used are in $out)"
}

case "${1:-}" in
  --init) [ $# -eq 2 ] || usage; init "$2" ;;
  ""|-*) usage ;;
  *) [ $# -eq 1 ] || usage; [ -d "$1" ] || { echo "$0: $1 is no folder" >&2; exit 1; }; build "$1" ;;
esac
