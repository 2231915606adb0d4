#!/usr/bin/env bash
# Builds the DOS executable, build-dos/BBSINTRO.EXE: the program proper and
# the sound kit compiled for a flat 32-bit protected mode with the DOS
# start-up and machine interface of src/host/dos, wrapped as an MZ
# executable, the same appended block (module, settings byte) behind it.
# Usage: scripts/build-dos.sh [host-build-folder [out-folder]]  (default: build,
# build-dos). The host build makes the generated sources and the appended
# block; it is configured and built here when needed.
# CMAKE_BUILD_PARALLEL_LEVEL sets how many files are compiled at once.
set -euo pipefail
host=$(realpath -m "${1:-$(dirname "$0")/../build}")
out=$(realpath -m "${2:-$(dirname "$0")/../build-dos}")
cd "$(dirname "$0")/.."
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# The host build's packages and the DOS build's: nasm for the start-up, the
# multilib compiler's 32-bit headers, DOSBox to run the result.
scripts/install-deps.sh dos

if [ ! -f "$host/build.ninja" ] && [ ! -f "$host/Makefile" ]; then
  cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$host" -j "$jobs" --target shipped
generated=$host/generated

mkdir -p "$out/obj"
# Freestanding, with the C library's functions known to the compiler all the
# same (-fbuiltin): a copy or fill of a few bytes whose size it knows becomes
# a move or two in place, not a call.
cxxflags=(-std=c++20 -m32 -march=i386 -O2 -ffreestanding -fbuiltin -fno-exceptions -fno-rtti -fno-pic -fno-pie
  -fno-asynchronous-unwind-tables -fno-threadsafe-statics -fno-stack-protector -fno-use-cxa-atexit
  -maccumulate-outgoing-args -msoft-float -Wall -Wextra -Werror -Isrc -I"$generated")
# The program and the kit as every build has them, on the DOS machine in
# place of the virtual PC's.
# shellcheck source=scripts/sources.sh
source scripts/sources.sh
mapfile -t sources < <(intro_sources . INTRO_PROGRAM_SOURCES INTRO_KIT_SOURCES)
sources+=("$generated"/assets/*.cpp)
mapfile -t -O ${#sources[@]} sources < <(intro_sources . INTRO_DOS_SOURCES)
objects=()
for source in "${sources[@]}"; do
  name=$(echo "${source%.cpp}" | tr '/' '_')
  objects+=("$out/obj/$name.o")
done
# The C library's functions must not be compiled into calls of themselves.
export out
printf '%s\n' "${sources[@]}" | xargs -P "$jobs" -I{} bash -c '
  source={}; name=$(echo "${source%.cpp}" | tr "/" "_"); extra=()
  [ "$source" = src/host/dos/libc.cpp ] && extra=(-fno-builtin -fno-tree-loop-distribute-patterns)
  g++ "$@" "${extra[@]}" -c "$source" -o "$out/obj/$name.o"' _ "${cxxflags[@]}"
nasm -f elf32 -o "$out/obj/start.o" src/host/dos/start.asm

ld -m elf_i386 -nostdlib --no-warn-rwx-segments -T src/host/dos/dos.ld -Map "$out/bbsintro.map" -o "$out/bbsintro.elf" \
  "$out/obj/start.o" "${objects[@]}"
# Nothing the 80386 lacks, and no coprocessor instruction (a 386SX may have no 387).
if objdump -d -j .text "$out/bbsintro.elf" |
  grep -qE '\s(endbr32|cmov[a-z]+|bswap|cmpxchg[0-9a-z]*|xadd|cpuid|rdtsc|f[a-z]+)\s'; then
  echo "build-dos: the image holds instructions a 386SX without a coprocessor does not have" >&2
  exit 1
fi
objcopy -O binary "$out/bbsintro.elf" "$out/image.bin"
symbol() { nm "$out/bbsintro.elf" | awk -v s="$1" '$3 == s { print "0x" $1 }'; }
# objcopy leaves out the zero padding at the image's end.
truncate -s $(($(symbol __image_end))) "$out/image.bin"
image_bytes=$(stat -c %s "$out/image.bin")
if [ $((image_bytes)) -ne $(($(symbol __image_end))) ]; then
  echo "build-dos: the flat image is $image_bytes bytes, the linker's image $(($(symbol __image_end)))" >&2
  exit 1
fi
if [ $(($(symbol rm_stack_top))) -gt 65535 ]; then
  echo "build-dos: the real-mode start-up reaches beyond the image's first 64 KB" >&2
  exit 1
fi
nasm -f bin -o "$out/BBSINTRO.TMP" -DIMAGE="\"$out/image.bin\"" \
  -DEXTRA_PARAGRAPHS=$(($(symbol __extra_paragraphs))) -DSTACK_POINTER=$(($(symbol rm_stack_top))) \
  src/host/dos/mz.asm
cat "$generated/appended.bin" >> "$out/BBSINTRO.TMP"
mv "$out/BBSINTRO.TMP" "$out/BBSINTRO.EXE"
echo "build-dos: $(realpath --relative-base=. "$out/BBSINTRO.EXE") ($(stat -c %s "$out/BBSINTRO.EXE") bytes: header 32, image $image_bytes, appended block $(stat -c %s "$generated/appended.bin"))"
