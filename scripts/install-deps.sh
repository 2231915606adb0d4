#!/usr/bin/env bash
# Installs what building, running and testing the intro need, from Debian's
# packages. Run as root (or through sudo) on Debian 12.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config binutils
  libsdl2-dev libpng-dev libfreetype-dev xfonts-terminus
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev valgrind
  xvfb xauth x11-utils openbox xdotool imagemagick sox
  fonts-dejavu-core nasm dosbox
  # the web page: its compiler, and the browser its test drives
  emscripten chromium
)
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
# The web page test's driver (tests/web), at the versions its lock file pins.
if [ ! -d "$(dirname "$0")/../tests/web/node_modules" ]; then
  sudo_if_needed=()
  [ "$(id -u)" -eq 0 ] || sudo_if_needed=(sudo)
  command -v npm >/dev/null ||
    DEBIAN_FRONTEND=noninteractive "${sudo_if_needed[@]}" apt-get install -y -q --no-install-recommends npm
  npm ci --prefix "$(dirname "$0")/../tests/web" --no-audit --no-fund
fi
