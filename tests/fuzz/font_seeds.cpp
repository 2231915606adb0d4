// Writes the first inputs for scrollfont's fuzzer: small TrueType fonts of
// block letters (tests/outline_font.h), whole, with a glyph left out, and
// with a glyph of one box.
#include <cstdio>
#include <string>
#include <vector>

#include "outline_font.h"
#include "seed_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: font_seeds FOLDER\n");
    return 2;
  }
  std::string folder = argv[1];
  std::vector<outline_font::Glyph> letters = outline_font::BlockLetters();
  std::vector<outline_font::Glyph> fewer(letters.begin(), letters.end() - 2);
  std::vector<outline_font::Glyph> boxes = letters;
  for (outline_font::Glyph& g : boxes) g.boxes.resize(1);
  bool ok = SaveSeed(folder + "/letters.ttf", outline_font::Write(letters)) &&
            SaveSeed(folder + "/fewer.ttf", outline_font::Write(fewer)) &&
            SaveSeed(folder + "/boxes.ttf", outline_font::Write(boxes));
  if (!ok) {
    std::fprintf(stderr, "font_seeds: cannot write into %s\n", folder.c_str());
    return 1;
  }
  std::printf("font_seeds: 3 seeds\n");
  return 0;
}
