#!/bin/bash
# Conventional memory and BBSINTRO.EXE in DOSBox (Sound Blaster 16, 16 MB,
# no EMS), headless:
#   - the file's layout: the image DOS loads, the zeroed data and stack the
#     header asks for besides, the appended block;
#   - DOSBox's MEM before and after a whole run (Enter, Space);
#   - the exit code with less memory free: KEEP.COM (bench/keep.asm) stays
#     resident with 0, 10, ... 460 KB first, and MEM says what is left.
#     The program keeps the largest free block as its heap; the module is
#     read into it first (without room it plays no song), the 65001-byte
#     screen buffer after it (without room, run-time error 203).
# Usage: dos_memory.sh BUILD_DIR (the host build; builds the DOS one).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: dos_memory.sh BUILD_DIR}
scripts/build-dos.sh "$build" >/dev/null
exe=build-dos/BBSINTRO.EXE
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/c" "$work/home"
cp "$exe" "$work/c/BBSINTRO.EXE"
nasm -f bin -o "$work/STUFF.COM" tests/dos/stuff.asm
source tests/dos/dosbox.sh
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME=$work/home

block=$(stat -c %s "$build/generated/appended.bin")
mz_layout "$exe"
echo "BBSINTRO.EXE: $(stat -c %s "$exe") bytes: a $mz_header-byte header, the image DOS loads $((mz_loaded - mz_header))," \
  "the appended block $block; the header asks for $mz_extra bytes more (zeroed data, stack)"

# run NAME KB: a DOSBox session that keeps KB resident, then runs MEM and the
# intro; prints the free memory MEM saw, the exit code and the run's output.
run() {
  local name=$1 kb=$2
  nasm -f bin -DKB="$kb" -o "$work/$name.COM" bench/keep.asm
  {
    echo "@echo off"
    echo "D:\\$name.COM"
    echo "MEM > D:\\$name.M1"
    echo "D:\\STUFF.COM 1C0D 3920"
    echo "C:\\BBSINTRO.EXE > D:\\$name.OUT"
    errorlevel_ladder "$name"
    echo "MEM > D:\\$name.M2"
    echo "exit"
  } | sed 's/$/\r/' > "$work/$name.BAT"
  dosbox_conf 486_slow sb16 "$work/c" "$work" "$name.BAT" > "$work/$name.conf"
  timeout 120 dosbox -conf "$work/$name.conf" -noconsole -exit >/dev/null 2>&1 || true
  free() { tr -d '\r' < "$1" 2>/dev/null | awk '/conventional/ { print $1 " KB" }'; }
  printf '%s\t%s\t%s\t%s\t%s\n' "$kb" "$(free "$work/$name.M1")" "$(tr -dc 0-9 < "$work/$name.RC" 2>/dev/null)" \
    "$(free "$work/$name.M2")" "$(tr -d '\r' < "$work/$name.OUT" 2>/dev/null | tr '\n' ' ')"
}
export -f run dosbox_conf errorlevel_ladder
export work

echo -e "kept\tfree before\texit code\tfree after\toutput"
seq 0 10 460 | xargs -P 4 -I{} bash -c 'run K{} {}' | sort -n
