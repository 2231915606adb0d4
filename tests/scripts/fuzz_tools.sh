#!/bin/sh
# Fuzzes the content tools for a bounded time each: modconvert's ProTracker
# reader and converter (what it makes must load in the kit's reader), the
# same on Scream Tracker 3 and FastTracker 2 modules,
# scrollfont's drawing on font bytes through FreeType, textpack's UTF-8 and
# text rules, and picprep on PNG bytes through ImageMagick's PNG coder. Each
# target is built with clang++ (libFuzzer, AddressSanitizer, UBSan) over the
# tool's own sources, seeded with small files of its kind, and fails on any
# crash, leak or abort.
# Usage: fuzz_tools.sh BUILD_DIR [SECONDS]   (SECONDS for each tool)
set -eu
build=${1:?usage: fuzz_tools.sh BUILD_DIR [SECONDS]}
seconds=${2:-45}
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$build" && pwd)
command -v clang++ >/dev/null || { echo "fuzz_tools: clang++ not found" >&2; exit 1; }
. "$src/tests/fuzz/run_fuzzer.sh"
fuzz_flags="-std=c++20 -O1 -g -Wall -Wextra -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined"
seed_flags="-std=c++20 -O1 -g -Wall -Wextra"

# Each tool's folder: OUT/corpus for the seeds, OUT/artifacts for failures.
folder() {
  out="$build/fuzz_$1"
  mkdir -p "$out/corpus" "$out/artifacts"
}

folder modconvert
clang++ $seed_flags -I"$src/tools" "$src/tests/fuzz/protracker_seeds.cpp" -o "$out/protracker_seeds"
"$out/protracker_seeds" "$out/corpus"
clang++ $fuzz_flags -I"$src/src" -I"$src/tools" -I"$src/tests/fuzz" \
  "$src/tests/fuzz/modconvert_fuzz.cpp" "$src/tests/fuzz/fake_pc.cpp" "$src/src/music/module_reader.cpp" \
  -o "$out/modconvert_fuzz"
run_fuzzer fuzz_modconvert "$out/modconvert_fuzz" "$seconds" 8192 "$out"

# The same target from Scream Tracker 3 seeds, for a time of their own.
converter=$out/modconvert_fuzz
folder s3mconvert
clang++ $seed_flags -I"$src/tools" -I"$src/tests" "$src/tests/fuzz/s3m_seeds.cpp" -o "$out/s3m_seeds"
"$out/s3m_seeds" "$out/corpus"
run_fuzzer fuzz_s3mconvert "$converter" "$seconds" 8192 "$out"

# And from FastTracker 2 seeds, for a time of their own.
folder xmconvert
clang++ $seed_flags -I"$src/tools" -I"$src/tests" "$src/tests/fuzz/xm_seeds.cpp" -o "$out/xm_seeds"
"$out/xm_seeds" "$out/corpus"
run_fuzzer fuzz_xmconvert "$converter" "$seconds" 8192 "$out"

folder scrollfont
clang++ $seed_flags -I"$src/tests" "$src/tests/fuzz/font_seeds.cpp" -o "$out/font_seeds"
"$out/font_seeds" "$out/corpus"
clang++ $fuzz_flags -I"$src/tools" $(pkg-config --cflags freetype2) \
  "$src/tests/fuzz/scrollfont_fuzz.cpp" "$src/tools/scrollfont/glyph_drawing.cpp" \
  -o "$out/scrollfont_fuzz" $(pkg-config --libs freetype2) -lpng
run_fuzzer fuzz_scrollfont "$out/scrollfont_fuzz" "$seconds" 4096 "$out"

# textpack's first byte picks the font and the layout rules (textpack_fuzz.cpp).
folder textpack
{ printf '\002'; cat "$src/content/scroll/scrolltext.txt"; } >"$out/corpus/own"
printf '\001# a comment\r\n|  ab: c/d  |\r\nx@y\nnight \303\251 owl\n' >"$out/corpus/folder"
printf '\000\357\273\277call 555-0199\n\n|  A  |\n' >"$out/corpus/plain"
clang++ $fuzz_flags -I"$src/tools" "$src/tests/fuzz/textpack_fuzz.cpp" "$src/tools/textpack/scroll_text.cpp" \
  -o "$out/textpack_fuzz" -lpng
run_fuzzer fuzz_textpack "$out/textpack_fuzz" "$seconds" 20000 "$out"

folder picprep
cp "$src/content/pictures/logo.png" "$src/content/pictures/main.png" "$out/corpus/"
clang++ $seed_flags -I"$src/tests" "$src/tests/fuzz/png_seeds.cpp" -o "$out/png_seeds" -lpng
"$out/png_seeds" "$out/corpus"
clang++ $fuzz_flags -I"$src/tools" -DINTRO_SOURCE_DIR="\"$src\"" \
  $(pkg-config --cflags Magick++) "$src/tests/fuzz/picprep_fuzz.cpp" "$src/tools/picprep/picture_prep.cpp" \
  -o "$out/picprep_fuzz" $(pkg-config --libs Magick++) -lpng -lz
run_fuzzer fuzz_picprep "$out/picprep_fuzz" "$seconds" 16384 "$out"
