// textpack TEXT.txt OUT.bin [--characters FILE] [--own]: turns the scroll text
// as its author writes it into the bytes the scroller reads: the lines joined
// by CR LF, the end mark FEh, then CR LF, four blanks, CR LF.
//
// The source is UTF-8 text. Lines starting with '#' and empty lines are
// comments; a line written between bars ("|...|") keeps its leading and
// trailing blanks, any other line loses its trailing blanks. Lower case is
// upper-cased, as the scroller shows it. Every character must have a glyph in
// the scroll font (CHARACTERS names the font's characters file; without it,
// our own font's 44); one without fails the build naming its line, column and
// the characters the font has. With --own the text is ours, and the role
// layout and byte counts it was written to are checked as well.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/font/glyph_sheet.h"
#include "textpack/scroll_text.h"

int main(int argc, char** argv) {
  std::vector<std::string> files;
  std::string characters;
  bool own = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--own")
      own = true;
    else if (a == "--characters" && i + 1 < argc)
      characters = argv[++i];
    else
      files.push_back(a);
  }
  if (files.size() != 2) {
    std::cerr << "usage: textpack TEXT.txt OUT.bin [--characters FILE] [--own]\n";
    return 2;
  }
  std::vector<uint8_t> glyphs;
  try {
    glyphs = characters.empty() ? sheet::OwnCharacters() : sheet::ReadCharacters(characters);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  std::ifstream source(files[0], std::ios::binary);
  if (!source) return std::cerr << files[0] << ": cannot read the file\n", 1;
  source.seekg(0, std::ios::end);
  if (!source || static_cast<size_t>(source.tellg()) > scrolltext::kMaxSourceBytes) {
    std::cerr << files[0] << ": the file is larger than 256 KB; the scroll text takes at most 16,384 bytes\n";
    return 1;
  }
  source.seekg(0);
  std::string bytes(std::istreambuf_iterator<char>(source), {});
  std::string block;
  if (!scrolltext::Pack(files[0], bytes, glyphs, characters, own, std::cerr, block)) return 1;

  std::ofstream out(files[1], std::ios::binary);
  out.write(block.data(), std::streamsize(block.size()));
  out.close();
  if (!out) {
    std::cerr << files[1] << ": cannot write the file\n";
    return 1;
  }
  return 0;
}
