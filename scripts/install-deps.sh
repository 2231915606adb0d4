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
  g++-12-multilib  # the DOS build: the 32-bit compiler's headers (scripts/build-dos.sh)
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
