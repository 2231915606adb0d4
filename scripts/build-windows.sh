#!/usr/bin/env bash
# Builds the Windows executable, build-windows/bbsintro.exe: the program
# proper, the sound kit and the virtual PC with the backends of
# src/host/win32, cross-compiled by Debian's MinGW-w64 and linked statically
# (no DLL beside it), with its icon and version resource and the same
# appended block (module, settings byte) as the Linux build behind it.
# Usage: scripts/build-windows.sh [host-build-folder [out-folder]]  (default:
# build, build-windows). The host build runs the content tools and makes the
# appended block; it is configured and built here when needed.
# CMAKE_BUILD_PARALLEL_LEVEL sets how many files are compiled at once.
set -euo pipefail
host=$(realpath -m "${1:-$(dirname "$0")/../build}")
out=$(realpath -m "${2:-$(dirname "$0")/../build-windows}")
cd "$(dirname "$0")/.."
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

scripts/install-deps.sh windows

if [ ! -f "$host/build.ninja" ] && [ ! -f "$host/Makefile" ]; then
  cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$host" -j "$jobs" --target shipped iconpaint icopack
cmake -S . -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DINTRO_HOST_BUILD="$host" >/dev/null
cmake --build "$out" -j "$jobs"
echo "build-windows: $(realpath --relative-base=. "$out/bbsintro.exe") ($(stat -c %s "$out/bbsintro.exe") bytes, appended block $(stat -c %s "$host/generated/appended.bin"))"
