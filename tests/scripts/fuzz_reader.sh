#!/bin/sh
# Fuzzes the module reader, and the player on what it reads, for a bounded
# time: builds the fuzz target with clang++ (libFuzzer, AddressSanitizer,
# UBSan) over the reader's and player's sources, a small stand-in for the
# machine's file and heap services and a checker in place of the mixer's
# voices, seeds it with modules of every version, and fails on any crash,
# leak or abort.
# Usage: fuzz_reader.sh BUILD_DIR [SECONDS]
set -eu
build=${1:?usage: fuzz_reader.sh BUILD_DIR [SECONDS]}
seconds=${2:-60}
src=$(cd "$(dirname "$0")/../.." && pwd)
out="$build/fuzz_reader"
mkdir -p "$out/corpus" "$out/artifacts"

command -v clang++ >/dev/null || { echo "fuzz_reader: clang++ not found" >&2; exit 1; }

clang++ -std=c++20 -O1 -g -Wall -Wextra -I"$src/tests" -I"$src/tools" \
  "$src/tests/fuzz/seed_writer.cpp" -o "$out/seed_writer"
"$out/seed_writer" "$out/corpus"

clang++ -std=c++20 -O1 -g -Wall -Wextra -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=undefined -I"$src/src" -I"$src/tests/fuzz" \
  "$src/tests/fuzz/reader_fuzz.cpp" "$src/tests/fuzz/fake_pc.cpp" "$src/tests/fuzz/fake_voices.cpp" \
  "$src/src/music/module_reader.cpp" "$src/src/kit/player.cpp" "$src/src/kit/channel.cpp" \
  -o "$out/reader_fuzz"

. "$src/tests/fuzz/run_fuzzer.sh"
run_fuzzer fuzz_reader "$out/reader_fuzz" "$seconds" 4096 "$out"
