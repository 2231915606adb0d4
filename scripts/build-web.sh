#!/usr/bin/env bash
# Builds the intro for a web page into build-web/: the same sources of the
# program, the sound kit and the machine as the desktop build (with the
# assets that build generated), and the page's backend (src/host/web),
# compiled by Debian's Emscripten twice:
#   build-web/index.html + page.js, worker.js, audio.js, layout.js, keymap.js, page.css,
#     bbsintro.js, bbsintro.wasm: the machine in a Worker that sleeps in
#     Atomics.wait; it needs a cross-origin isolated page (scripts/serve-web.sh).
#   build-web/bbsintro.html: one self-contained file, the machine on the
#     page's thread through Asyncify, for any static host.
# In each .wasm the appended block (the song and the settings byte) is the
# last custom section, so the module's last byte is the settings byte, as the
# executable's is on the desktop. build-web/sources.txt lists what was
# compiled, with the flags, for the test that compares it with the desktop build.
# Installs what it needs: Debian's emscripten (the test driver's npm packages
# come with scripts/install-deps.sh test).
# Usage: scripts/build-web.sh [DESKTOP_BUILD_DIR] [--out DIR] [--title NAME] [--link ADDRESS]
#   DESKTOP_BUILD_DIR  the build whose assets the page carries (default: build)
#   --out DIR          where the pages go (default: build-web)
#   --title NAME       the page's title and the name of the board it links
#   --link ADDRESS     the board's address (a web or telnet URL) the line under the intro links
# Without --title and --link the page is the project's own, linking its README.
# CMAKE_BUILD_PARALLEL_LEVEL sets how many files are compiled at once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
host_build=$root/build
out=$root/build-web
board=()
while [ $# -gt 0 ]; do
  case $1 in
    --out) out=$(realpath -m "${2:?--out takes a folder}"); shift ;;
    --title | --link) board+=("$1" "${2:?$1 takes a value}"); shift ;;
    -*) echo "build-web: $1 is no option of mine" >&2; exit 2 ;;
    *) host_build=$1 ;;
  esac
  shift
done
host_build=$(realpath -m "$host_build")
web="$root/src/host/web"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(( $(nproc) < 8 ? $(nproc) : 8 ))} # the machine is shared

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
if ! command -v em++ >/dev/null; then
  "${as_root[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends emscripten
fi
# Debian's emscripten finds its JavaScript tools (acorn, terser) only here.
export NODE_PATH=/usr/share/nodejs

# The desktop build makes the assets (fonts, pictures, the song) with its
# tools, and the page's key map from the machine's key table.
if [ ! -f "$host_build/generated/appended.bin" ]; then
  cmake -S "$root" -B "$host_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$host_build" -j "$jobs" --target shipped page_keymap >/dev/null ||
  { echo "build-web: the desktop build in $host_build failed: build it to see why" >&2; exit 1; }

# The desktop build's machine, kit and program, and the generated sources.
# shellcheck source=scripts/sources.sh
source "$root/scripts/sources.sh"
mapfile -t sources < <(intro_sources "$root" INTRO_MACHINE_SOURCES INTRO_KIT_SOURCES INTRO_PROGRAM_SOURCES)
while IFS= read -r f; do sources+=("$f"); done < <(find "$host_build/generated" -name '*.cpp' | sort)
mapfile -t backend < <(intro_sources "$root" INTRO_WEB_SOURCES)

rm -rf "$out/obj"
mkdir -p "$out/obj/worker" "$out/obj/asyncify"
# One set of flags for every file; only the exception model differs by route
# (Asyncify works with JavaScript's exceptions only).
export common_flags="-std=c++20 -O2 -Wall -Wextra -I$root/src -I$host_build/generated"
route_flags() { if [ "$1" = worker ]; then echo -fwasm-exceptions; else echo -fexceptions; fi; }
: >"$out/sources.txt"
for route in worker asyncify; do
  for f in "${sources[@]}" "${backend[@]}"; do
    echo "$route $common_flags $(route_flags $route) $f" >>"$out/sources.txt"
    printf '%s\0%s\0' "$route" "$f"
  done
done >"$out/obj/jobs"

# Compiles one source for one route into the route's object folder.
compile() {
  local route=$1 source=$2 name
  name=$(echo "$source" | sed "s|^$root/||; s|^$host_build/||; s|/|_|g")
  # shellcheck disable=SC2086
  em++ $common_flags $(route_flags "$route") -c "$source" -o "$out/obj/$route/$name.o"
}
export -f compile route_flags
export out root host_build
xargs -0 -n 2 -P "$jobs" bash -c 'compile "$@"' _ <"$out/obj/jobs"

link_common=(-O2 --js-library "$web/host_calls.js" -sALLOW_MEMORY_GROWTH=1 -sUSE_OFFSET_CONVERTER=1
  -sEXPORTED_RUNTIME_METHODS=FS -sFORCE_FILESYSTEM=1)
em++ "${link_common[@]}" -fwasm-exceptions -sENVIRONMENT=worker \
  "$out"/obj/worker/*.o -o "$out/obj/worker/bbsintro.js"
em++ "${link_common[@]}" -fexceptions -sENVIRONMENT=web -sASYNCIFY=1 -sASYNCIFY_IMPORTS=web_wait \
  "$out"/obj/asyncify/*.o -o "$out/obj/asyncify/bbsintro.js"

"$host_build/page_keymap" >"$out/obj/keymap.js"
python3 "$web/package_page.py" --appended "$host_build/generated/appended.bin" --web "$web" --keymap "$out/obj/keymap.js" \
  --worker "$out/obj/worker" --asyncify "$out/obj/asyncify" --readme "$root/README.md" --out "$out" "${board[@]}"
echo "build-web: $out/index.html (serve it with scripts/serve-web.sh) and $out/bbsintro.html"
