#!/usr/bin/env bash
# Makes a board's own intro from a content folder.
#
#   scripts/make-intro.sh --init DIR        writes a starter folder: our own
#                                           content and a README saying what
#                                           each file is
#   scripts/make-intro.sh [TARGET...] DIR   builds DIR's intro into DIR/out/,
#                                           taking every file DIR leaves out
#                                           from our own content
#
# Targets (the default: --desktop --page --dos):
#   --desktop  out/bbsintro, the executable for this desktop
#   --page     out/bbsintro.html (one file for any web host) and out/web/
#              (the Worker route, to serve cross-origin isolated)
#   --dos      out/BBSINTRO.EXE, for DOS on a 386 or later
#   --windows  out/bbsintro.exe, for Windows 10 or later (64-bit)
#   --video    out/intro.mp4, a headless recording of 40 seconds
#   --deb      out/NAME_VERSION_amd64.deb, a Debian package named after the board
#   --all      every one of them
# Each target prints one line with its time; one that fails prints its tool's
# message and "make-intro: the build stopped at STEP", and the others still run
# where they can. The tools' notes (the pictures' palettes, what the module's
# conversion changed) are kept in out/notes.txt and shown on every build.
# The source tree is not touched: the builds live in DIR/out/build*.
# CMAKE_BUILD_PARALLEL_LEVEL sets how many jobs the builds run at once.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
me=$0

usage() {
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
}

# A word as the shell reads it back: quoted when it holds anything but safe characters.
quoted() {
  if [[ $1 =~ ^[A-Za-z0-9_./~=+-]+$ ]]; then echo "$1"; else printf '%q\n' "$1"; fi
}

init() {
  local dir=$1
  if [ -e "$dir" ] && [ -n "$(ls -A "$dir" 2>/dev/null)" ]; then
    echo "make-intro: $dir exists and is not empty; --init writes a new folder and overwrites nothing" >&2
    exit 1
  fi
  mkdir -p "$dir" || exit 1
  for part in scroll music setup; do
    cp -r "$source_dir/content/$part" "$dir/"
  done
  # Only the pictures themselves: the painters' notes and name file beside them
  # are how our own pictures were made, not what a folder's build reads.
  mkdir -p "$dir/pictures"
  cp "$source_dir/content/pictures/logo.png" "$source_dir/content/pictures/main.png" "$dir/pictures/"
  echo 1 >"$dir/setup/speed-row.txt"
  # Our text's own header tells the layout our text is held to; a folder's is not.
  {
    cat <<'TEXT'
# The scroll text. Each line that is not a comment scrolls by, one after another, with two
# blanks between them; lines starting with # and empty lines are comments. A line between bars,
# |  like this  |, keeps its leading and trailing blanks; other lines lose their trailing ones.
# Lower case shows as capitals. Every character needs a glyph in the scroll font: our font has
# A to Z, 0 to 9, . ! ? [ ] - + and the blank; a font of your own (scroll/font.ttf with the
# characters it should draw in scroll/font.chars) can have more. At most 16,384 bytes.
TEXT
    grep -v '^#' "$source_dir/content/scroll/scrolltext.txt"
  } >"$dir/scroll/scrolltext.txt"
  cat >"$dir/board.txt" <<'BOARD'
# The board's name: the web page's title and the Debian package's name. Below it, if you like,
# the board's address, which the page links: a web address (https://...) or a telnet one
# (telnet://host:port). Lines starting with # are comments.
Astral Forge BBS
telnet://astralforge.example:2323
BOARD
  cat >"$dir/README.md" <<'README'
# Your intro's content

Change what you like, then build with `scripts/make-intro.sh THIS-FOLDER` from the
intro's source tree: `out/bbsintro` for the desktop, `out/bbsintro.html` and `out/web/`
for a web page, `out/BBSINTRO.EXE` for DOS (`--video` and `--deb` add a video and a
Debian package). A file you delete is taken from the intro's own content.
docs/make-your-own.md in the source tree tells every rule in full.

| File | What it is | Rules |
|---|---|---|
| board.txt | the board's name and, if you like, its address | the name on the first line (the page's title, the package's name); an `https://`, `http://` or `telnet://` address on the next (the page's link) |
| scroll/scrolltext.txt | the scroll text | UTF-8; `#` lines and empty lines are comments; each other line scrolls, joined by line breaks; a line between bars `|...|` keeps its blanks; lower case shows as capitals; every character needs a glyph in the font; at most 16,384 bytes |
| scroll/font.png | the scroll font's glyph sheet (ours) | 8-bit indexed; 28-pixel cells framed by index 255; only the 14 font greys; first and last column of a glyph blank; the space last |
| scroll/font.ttf or font.otf | (instead of font.png) any outline font, drawn into a bevelled sheet for you | its characters are those of scroll/font.chars, or ours |
| scroll/font.chars | (optional) the characters your font draws, e.g. `ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,:;!?-+/@()[]'` | printable ASCII; the space is added last |
| pictures/logo.png | the opening logo | any PNG (alpha allowed), scaled into rows 53..144; an indexed 320 x 200 PNG that keeps the rules is used as it is |
| pictures/main.png | the picture behind the scroller | any PNG, scaled to the 4:3 screen; rows 167..199 are the scroll band's frame and hide the picture there |
| music/music.mod | (optional) a ProTracker module: replaces the song | M.K., M!K!, FLT4, 6CHN, 8CHN.. up to 16 channels |
| music/music.s3m | (optional, instead of music.mod) a Scream Tracker 3 module: replaces the song | up to 16 sample channels used |
| music/music.xm | (optional, instead of music.mod or music.s3m) a FastTracker 2 module: replaces the song | version 1.4, up to 16 channels |
| music/song.txt, music/samples/ | our song as tracker text, with its samples | see the text's header |
| setup/credits.txt | (optional) the configuration screen's credits | lines `coding: NAME`, `music: NAME`, `music, second line: TEXT`, `sound routines: NAME`, `logo graphics: NAME`, `main graphics: NAME`; left ones in columns 9-52, right ones in 70-79 |
| setup/screen.txt | the whole configuration screen | see its header |
| setup/speed-row.txt | the mixing speed row the intro ships with | 1 (4000 hz) to 7 (44000 hz) |
README
  echo "$dir: a starter folder; change it, then run: $(quoted "$me") $(quoted "$dir")"
}

# ---- The board ---------------------------------------------------------------

board_name=""
board_address=""
# board.txt: the first line that is no comment is the name, the next the address.
read_board() {
  local file=$1/board.txt lines=()
  [ -f "$file" ] || return 0
  mapfile -t lines < <(sed 's/\r$//; s/^[[:space:]]*//; s/[[:space:]]*$//' "$file" | grep -v -e '^#' -e '^$')
  board_name=${lines[0]:-}
  board_address=${lines[1]:-}
  if [ ${#lines[@]} -gt 2 ]; then
    echo "$file: holds ${#lines[@]} lines; it takes the board's name and one address" >&2
    return 1
  fi
  if [ -n "$board_name" ] && { [ ${#board_name} -gt 60 ] || [[ ! $board_name =~ ^[[:print:]]+$ ]]; }; then
    echo "$file: the name must be at most 60 printable characters" >&2
    return 1
  fi
  if [ -n "$board_address" ] && [[ ! $board_address =~ ^(https?|telnet)://[^[:space:]\"\<\>]+$ ]]; then
    echo "$file: '$board_address' is no web or telnet address (https://..., http://... or telnet://...)" >&2
    return 1
  fi
}

# The package's name: the board's in lower case, letters and digits joined by hyphens.
package_name() {
  local slug
  slug=$(echo "$board_name" | tr '[:upper:]' '[:lower:]' | sed 's/[^a-z0-9]\{1,\}/-/g; s/^-//; s/-$//')
  [ -n "$slug" ] || slug=bbsintro
  [[ $slug == *intro ]] || slug=$slug-intro
  [[ $slug =~ ^[a-z0-9] ]] && [ ${#slug} -ge 2 ] || slug=bbs-$slug
  echo "$slug"
}

# The song: at most one tracker module, of a kind the converter takes.
check_music() {
  local found=() name
  shopt -s nullglob
  found=("$1"/music/music.*)
  shopt -u nullglob
  for name in "${found[@]}"; do
    case ${name##*/} in
      music.mod | music.s3m | music.xm) ;;
      *)
        echo "$name: no module the converter takes; the song is music/music.mod (ProTracker), music/music.s3m (Scream Tracker 3) or music/music.xm (FastTracker 2)" >&2
        return 1
        ;;
    esac
  done
  if [ ${#found[@]} -gt 1 ]; then
    echo "$1/music/: holds ${found[*]##*/}; it takes exactly one module as the song" >&2
    return 1
  fi
}

# ---- Steps -----------------------------------------------------------------

jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
failed=()

now() { date +%s%N; }
took() {
  local tenths=$((($(now) - $1) / 100000000))
  echo "$((tenths / 10)).$((tenths % 10)) s"
}

# The tool's own message out of a failed build's log: what the failing
# command printed (ninja: after FAILED and the command line; CMake: its error),
# and the step it stopped at.
stopped() {
  local target=$1 log=$2 step
  step=$(awk '/^\[[0-9]+\/[0-9]+\] / { sub(/^\[[0-9]+\/[0-9]+\] /, ""); last = $0 } /^FAILED: / { print last; exit }' "$log")
  if grep -q '^FAILED: ' "$log"; then
    awk '/^FAILED: / { getline; show = 1; next } /^ninja: build stopped/ || /^\[[0-9]+\/[0-9]+\] / { show = 0 } show' "$log" >&2
  elif grep -q '^CMake Error' "$log"; then
    step="configuring the build"
    awk '/^CMake Error/ { show = 1 } /^-- Configuring incomplete/ { show = 0 } show' "$log" >&2
  else
    tail -n 20 "$log" >&2
  fi
  echo "make-intro: the build stopped at ${step:-$target} (the whole log: $(quoted "$log"))" >&2
  failed+=("$target")
}

# Runs one step's command into its log; false (with the message shown) when it fails.
step() {
  local target=$1 log=$2
  shift 2
  "$@" >>"$log" 2>&1 && return 0
  stopped "$target" "$log"
  return 1
}

# A short headless run of the built intro: it must end as it should and its
# card must play something of the module (a module that did not load, or
# took the memory the pictures need, is silence or a run-time error).
check_plays() {
  local intro=$1 record
  record=$(mktemp -d "$out/check.XXXXXX")
  if ! INTRO_DISPLAY=headless INTRO_SOUND=sb16 INTRO_KEYS="0.5:Enter 10:Space" INTRO_RECORD="$record" \
    "$intro" >"$record/run.log" 2>&1; then
    cat "$record/run.log" >&2
    echo "make-intro: the build stopped at the check that the built intro runs to its end headless" >&2
  elif [ "$(tail -c +45 "$record/audio.wav" | tr -d '\000' | head -c 1 | wc -c)" -eq 0 ]; then
    echo "make-intro: the built intro plays no music in its first 10 seconds: its module did not load or is silent there" >&2
  else
    rm -rf "$record"
    return 0
  fi
  rm -rf "$record"
  failed+=(desktop)
  return 1
}

# The desktop build: every content tool runs here; the other targets take its assets.
build_desktop() {
  local generator=()
  : >"$out/build.log"
  command -v ninja >/dev/null && generator=(-G Ninja)
  step desktop "$out/build.log" cmake -S "$source_dir" -B "$out/build" "${generator[@]}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DINTRO_CONTENT="$dir" || return 1
  step desktop "$out/build.log" cmake --build "$out/build" -j "$jobs" --target shipped || return 1
  check_plays "$out/build/bbsintro" || return 1
  cp "$out/build/generated/pictures/logo.png" "$out/logo.png"
  cp "$out/build/generated/pictures/main.png" "$out/main.png"
  rm -f "$out/font.png"
  [ -f "$out/build/generated/scroll/font.png" ] && cp "$out/build/generated/scroll/font.png" "$out/font.png"
  cat "$out"/build/generated/notes/*.txt >"$out/notes.txt" 2>/dev/null || : >"$out/notes.txt"
}

build_page() {
  local board=()
  [ -n "$board_name" ] && board+=(--title "$board_name")
  [ -n "$board_address" ] && board+=(--link "$board_address")
  : >"$out/page.log"
  step page "$out/page.log" "$source_dir/scripts/build-web.sh" "$out/build" --out "$out/build-web" "${board[@]}" ||
    return 1
  rm -rf "$out/web"
  mkdir -p "$out/web"
  (cd "$out/build-web" && cp index.html page.js worker.js audio.js layout.js keymap.js page.css bbsintro.js bbsintro.wasm "$out/web/")
  [ -f "$out/build-web/README.md" ] && cp "$out/build-web/README.md" "$out/web/"
  cp "$out/build-web/bbsintro.html" "$out/bbsintro.html"
}

build_dos() {
  : >"$out/dos.log"
  step dos "$out/dos.log" "$source_dir/scripts/build-dos.sh" "$out/build" "$out/build-dos" || return 1
  cp "$out/build-dos/BBSINTRO.EXE" "$out/BBSINTRO.EXE"
}

build_windows() {
  : >"$out/windows.log"
  step windows "$out/windows.log" "$source_dir/scripts/build-windows.sh" "$out/build" "$out/build-windows" || return 1
  cp "$out/build-windows/bbsintro.exe" "$out/bbsintro.exe"
}

# Confirms the configuration screen after half a second and leaves after 40.
build_video() {
  local copy=$out/build/video-run
  rm -rf "$copy" && mkdir -p "$copy" && cp "$out/build/bbsintro" "$copy/bbsintro"
  : >"$out/video.log"
  step video "$out/video.log" env INTRO_DISPLAY=headless INTRO_KEYS="0.5:Enter 40:Space" \
    INTRO_RECORD="$out/intro.mp4" "$copy/bbsintro" || return 1
  rm -rf "$copy"
}

deb_file=""
build_deb() {
  local name version
  name=$(package_name)
  : >"$out/deb.log"
  step deb "$out/deb.log" cmake -S "$source_dir" -B "$out/build-package" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=OFF -DINTRO_PACKAGED=ON -DCMAKE_INSTALL_PREFIX=/usr -DINTRO_CONTENT="$dir" \
    -DINTRO_PACKAGE_NAME="$name" -DINTRO_BOARD_NAME="${board_name:-BBS Intro}" || return 1
  step deb "$out/deb.log" cmake --build "$out/build-package" -j "$jobs" || return 1
  rm -f "$out/build-package/${name}"_*.deb
  step deb "$out/deb.log" bash -c 'cd "$1" && cpack' _ "$out/build-package" || return 1
  deb_file=$(ls "$out/build-package/${name}"_*.deb | head -1)
  cp "$deb_file" "$out/"
  deb_file=$out/$(basename "$deb_file")
}

build() {
  dir=$(cd "$1" && pwd)
  out=$dir/out
  mkdir -p "$out" || exit 1
  read_board "$dir" || exit 1
  check_music "$dir" || exit 1
  local start
  start=$(now)
  if ! build_desktop; then
    for target in "${targets[@]}"; do
      [ "$target" = desktop ] || echo "make-intro: $target: not built, it needs the content the desktop build checks" >&2
    done
    exit 1
  fi
  if [ -s "$out/notes.txt" ]; then
    echo "Notes of the content's tools (kept in $out/notes.txt):"
    sed 's/^/  /' "$out/notes.txt"
  fi
  if [[ " ${targets[*]} " == *" desktop "* ]]; then
    cp "$out/build/bbsintro" "$out/bbsintro"
    echo "make-intro: desktop  $out/bbsintro  ($(took "$start"))"
  else
    echo "make-intro: content  checked and built in $out/build  ($(took "$start"))"
  fi
  for target in "${targets[@]}"; do
    start=$(now)
    case $target in
      page) build_page && echo "make-intro: page     $out/bbsintro.html and $out/web/  ($(took "$start"))" ;;
      dos) build_dos && echo "make-intro: dos      $out/BBSINTRO.EXE  ($(took "$start"))" ;;
      windows) build_windows && echo "make-intro: windows  $out/bbsintro.exe  ($(took "$start"))" ;;
      video) build_video && echo "make-intro: video    $out/intro.mp4  ($(took "$start"))" ;;
      deb) build_deb && echo "make-intro: deb      $deb_file  ($(took "$start"))" ;;
    esac
  done
  if [ ${#failed[@]} -gt 0 ]; then
    echo "make-intro: not built: ${failed[*]}" >&2
    exit 1
  fi
}

targets=()
folder=""
init_dir=""
while [ $# -gt 0 ]; do
  case $1 in
    -h | --help) usage; exit 0 ;;
    --init) [ $# -ge 2 ] || { usage >&2; exit 2; }; init_dir=$2; shift ;;
    --desktop | --page | --dos | --windows | --video | --deb) targets+=("${1#--}") ;;
    --all) targets+=(desktop page dos windows video deb) ;;
    -*) echo "make-intro: $1 is no option of mine; $(quoted "$me") --help lists them" >&2; exit 2 ;;
    *) [ -z "$folder" ] || { usage >&2; exit 2; }; folder=$1 ;;
  esac
  shift
done
if [ -n "$init_dir" ]; then
  [ -z "$folder" ] && [ ${#targets[@]} -eq 0 ] || { usage >&2; exit 2; }
  init "$init_dir"
  exit 0
fi
[ -n "$folder" ] || { usage >&2; exit 2; }
[ -d "$folder" ] || { echo "make-intro: $folder is no folder" >&2; exit 1; }
[ ${#targets[@]} -gt 0 ] || targets=(desktop page dos)
# Each target once, in the order the builds need.
ordered=()
for t in desktop page dos windows video deb; do [[ " ${targets[*]} " == *" $t "* ]] && ordered+=("$t"); done
targets=("${ordered[@]}")
build "$folder"
