#!/usr/bin/env bash
# Installs, from Debian's packages, what one purpose of the project needs:
#   install-deps.sh run     building and running the intro (run.sh)
#   install-deps.sh dos     the above, plus what the DOS build needs (scripts/build-dos.sh)
#   install-deps.sh windows the run packages, plus what the Windows build needs (scripts/build-windows.sh)
#   install-deps.sh test    the above, plus what every test needs (test.sh)
#   install-deps.sh bench   the above, plus what the benchmarks need
# Run as root (or through sudo) on Debian 12; Ubuntu 22.04 has the same names.
set -euo pipefail
purpose=${1:-test}

run=(
  build-essential cmake ninja-build pkg-config binutils
  libsdl2-dev libx11-dev libpng-dev libfreetype-dev xfonts-terminus
  libavformat-dev libavcodec-dev libavutil-dev   # recording to a video file
  libmagick++-6.q16-dev               # picprep: ImageMagick scales and quantises a folder's pictures
)
dos=(
  nasm g++-12-multilib                # the DOS start-up; the 32-bit compiler's headers
  dosbox                              # runs BBSINTRO.EXE in the DOS tests
)
windows=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64   # the cross-compiler, with std::thread
  libz-mingw-w64-dev                  # deflate for the recorded frames, linked in statically
)
test=(
  googletest libgtest-dev libgmock-dev
  clang libclang-rt-14-dev            # the fuzz targets (libFuzzer)
  xvfb xauth x11-utils openbox xdotool imagemagick sox   # the window tests
  wine wine64 python3-numpy           # runs bbsintro.exe in the Windows test; its frame matcher
  ffmpeg                              # ffprobe and ffmpeg read the recorded videos
  fonts-dejavu-core                   # the made-intro test draws its scroll font from DejaVu Sans Bold
  emscripten chromium                 # the web page's compiler, and the browser its test drives
  clang-format                        # the format check (tests/scripts/format_check.sh)
)
bench=(
  libbenchmark-dev valgrind           # bench/*.cpp and callgrind counts
  xvfb xdotool python3                # bench/window_cpu.sh (with DOSBox; python3: first_frame.py)
)

case $purpose in
  run) packages=("${run[@]}") ;;
  dos) packages=("${run[@]}" "${dos[@]}") ;;
  windows) packages=("${run[@]}" "${windows[@]}") ;;
  test) packages=("${run[@]}" "${dos[@]}" "${windows[@]}" "${test[@]}") ;;
  bench) packages=("${run[@]}" "${dos[@]}" "${windows[@]}" "${test[@]}" "${bench[@]}") ;;
  *) echo "usage: install-deps.sh run|dos|windows|test|bench" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
# The web page test's driver (tests/web), at the versions its lock file pins:
# only the tests and benchmarks drive a browser.
if { [ "$purpose" = test ] || [ "$purpose" = bench ]; } && [ ! -d "$(dirname "$0")/../tests/web/node_modules" ]; then
  sudo_if_needed=()
  [ "$(id -u)" -eq 0 ] || sudo_if_needed=(sudo)
  command -v npm >/dev/null ||
    DEBIAN_FRONTEND=noninteractive "${sudo_if_needed[@]}" apt-get install -y -q --no-install-recommends npm
  npm ci --prefix "$(dirname "$0")/../tests/web" --no-audit --no-fund
fi
