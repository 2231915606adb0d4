#!/usr/bin/env bash
# The intro's web page in Debian's headless Chromium, both routes (the Worker
# page served with the isolation headers, the single file from disk), against
# headless recordings of the same keys (tests/web/web_test.js); and a check
# that the page is built from the same sources of the program, the kit and
# the machine as the desktop executable, none left out and none patched.
# Needs what scripts/install-deps.sh installs (emscripten, chromium, the
# driver's npm packages in tests/web); installs nothing itself.
# Usage: web_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "${1:?usage: web_test.sh BUILD_DIR}")
root=$(cd "$(dirname "$0")/../.." && pwd)
for need in em++ chromium node; do
  command -v "$need" >/dev/null || { echo "web_test: $need is missing: run scripts/install-deps.sh" >&2; exit 1; }
done
[ -d "$root/tests/web/node_modules/puppeteer-core" ] ||
  { echo "web_test: the driver's packages are missing: run scripts/install-deps.sh" >&2; exit 1; }

work=$(mktemp -d)
servers=()
cleanup() {
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

"$root/scripts/build-web.sh" "$build" >/dev/null

# The same sources: every file the desktop build compiles into the machine,
# the kit and the program is compiled for each route, from the same path,
# with only the language, optimisation, warning and exception flags and the
# desktop's include folders (no definition, forced include or folder of the
# web build's own that could change what a file means).
ninja -C "$build" -t commands libintro_pc.a libintro_kit.a libintro_program.a |
  grep -E -- '-o CMakeFiles/intro_(pc|kit|program)\.dir/' | grep -o ' -c [^ ]*\.cpp' | sed 's/^ -c //' | xargs realpath | sort -u >"$work/desktop-sources"
for route in worker asyncify; do
  grep "^$route " "$root/build-web/sources.txt" | awk '{print $NF}' | grep -v "/src/host/" |
    sort -u >"$work/$route-sources"
  if ! diff "$work/desktop-sources" "$work/$route-sources" >"$work/diff"; then
    echo "FAIL the $route page's sources differ from the desktop build's:" && cat "$work/diff"
    exit 1
  fi
  other_flags=$(grep "^$route " "$root/build-web/sources.txt" | awk '{for (i = 2; i < NF; ++i) print $i}' |
    grep -vxF -e -std=c++20 -e -O2 -e -Wall -e -Wextra -e -fwasm-exceptions -e -fexceptions \
      -e "-I$root/src" -e "-I$build/generated" | sort -u || true)
  if [ -n "$other_flags" ]; then
    echo "FAIL the $route page's sources are compiled with flags of its own:" $other_flags && exit 1
  fi
done
echo "PASS both pages are built from the desktop build's $(wc -l <"$work/desktop-sources") sources of the machine, the kit and the program"

# The recordings, on a copy of the executable (its last byte changes): the
# keys the browser types; then, started from the third speed row, Ctrl+Break
# and Escape on the configuration screen and Ctrl+C in the scroller.
cp "$build/bbsintro" "$work/bbsintro"
desktop_run() {
  local keys=$1 record=$2 final=$3 code=$4 got=0
  local settings=(INTRO_DISPLAY=headless "INTRO_KEYS=$keys")
  [ -z "$record" ] || settings+=("INTRO_RECORD=$record")
  env "${settings[@]}" "$work/bbsintro" >"$final" 2>/dev/null || got=$?
  [ "$got" -eq "$code" ] || { echo "FAIL the desktop run with keys $keys ended with exit code $got, not $code"; exit 1; }
}
desktop_run "2.5:Right 2.7:Down 2.9:Down 3.5:Enter 30:Space" "$work/record" "$work/final.txt" 0
desktop_run "2.6:CtrlBreak" "$work/reload-record" "$work/break-final.txt" 255
desktop_run "2.6:Esc" "$work/escape-record" "$work/escape-final.txt" 0
desktop_run "3.5:Enter 11.5:CtrlC" "" "$work/ctrl-c-final.txt" 255

# The Worker route from the isolating server, the single file from a plain one.
"$root/scripts/serve-web.sh" 0 "$root/build-web" >"$work/serve.log" &
servers+=($!)
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$root/build-web" >"$work/plain.log" 2>&1 &
servers+=($!)
for _ in $(seq 50); do grep -q http "$work/serve.log" && grep -q http "$work/plain.log" && break; sleep 0.1; done
url=$(grep -o 'http://[^ ]*/' "$work/serve.log")
single=$(grep -o 'http://[^ ]*/' "$work/plain.log" | head -1)bbsintro.html

node "$root/tests/web/web_test.js" --url "$url" --single "$single" \
  --record "$work/record" --reload-record "$work/reload-record" --final "$work/final.txt" --break-final "$work/break-final.txt" \
  --escape-record "$work/escape-record" --escape-final "$work/escape-final.txt" --ctrl-c-final "$work/ctrl-c-final.txt" \
  --shots "${WEB_TEST_SHOTS:-$work/shots}"
