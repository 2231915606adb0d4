#!/bin/sh
# Fuzzes the picture decoder for a bounded time: builds the fuzz target with
# clang++ (libFuzzer, AddressSanitizer, UBSan) over the decoder's source,
# seeds it with the build's two pictures and a few tokens, and fails on any
# crash, overreach or broken check.
# Usage: fuzz_picture.sh BUILD_DIR [SECONDS]
set -eu
build=${1:?usage: fuzz_picture.sh BUILD_DIR [SECONDS]}
seconds=${2:-30}
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$build" && pwd)
out="$build/fuzz_picture"
mkdir -p "$out/corpus" "$out/artifacts"

command -v clang++ >/dev/null || { echo "fuzz_picture: clang++ not found" >&2; exit 1; }
[ -f "$build/generated/assets/picture_block.cpp" ] || { echo "fuzz_picture: build $build first" >&2; exit 1; }

clang++ -std=c++20 -O1 -g -Wall -Wextra -I"$src/src" -I"$build/generated" \
  "$src/tests/fuzz/picture_seeds.cpp" "$build/generated/assets/picture_block.cpp" -o "$out/picture_seeds"
"$out/picture_seeds" "$out/corpus"

clang++ -std=c++20 -O1 -g -Wall -Wextra -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=undefined -I"$src/src" \
  "$src/tests/fuzz/picture_fuzz.cpp" "$src/src/vga/picture.cpp" -o "$out/picture_fuzz"

. "$src/tests/fuzz/run_fuzzer.sh"
run_fuzzer fuzz_picture "$out/picture_fuzz" "$seconds" 70000 "$out"
