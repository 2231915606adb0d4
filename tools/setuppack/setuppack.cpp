// setuppack: turns the configuration screen's readable layout (a text layer,
// a colour layer and the text colours) into SetupScreenImage, 4,000 bytes of
// text screen cells, and SetupPalette, 768 bytes of DAC entries, as C++
// source. It checks every cell whose content is fixed: the note, the rules
// and their colour ramps, the headings, the row labels, the blank lines and
// the layout of the credits; a cell that breaks a rule fails the build with
// the line, the column and the rule.
//
//   setuppack <screen.txt> <output.cpp>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Screen lines and columns count from 1 in the checks and in the messages; one is subtracted where
// the grid is indexed. 80 by 25 cells at two bytes each make the image's 4,000 bytes.
constexpr int kColumns = 80, kLines = 25;
constexpr uint8_t kBlank = 0x20, kRule = 0xC4;
constexpr uint8_t kBlankAttribute = 0x07;

// After ReadGrid a cell is either a blank with colour -1 or a character with a colour from 0 to
// 15. ApplyCredits keeps the same pairing, and the checks and the image loop in main rely on it.
struct Cell {
  uint8_t character = kBlank;
  int colour = -1;  // -1: a blank, no colour given
};
using Grid = std::vector<std::vector<Cell>>;  // [line 1..25 - 1][column 1..80 - 1]

// The path Fail puts in front of its message. main sets it to the layout, and ApplyCredits
// switches it to the credits file while it runs, so that a line number belongs to the file named
// beside it.
std::string source_name;

// Ends the program with status 1 and does not return, so the code after a failed test may take the
// condition as met. main opens its output after the last check, so a failure here leaves an
// earlier output untouched.
[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "setuppack: %s: %s\n", source_name.c_str(), message.c_str());
  std::exit(1);
}

// At gives a line of the source file, for errors in how it is written; CellAt gives a place on the
// screen, for rules checked once the layers are merged into the grid.
std::string At(int file_line) { return "line " + std::to_string(file_line); }
std::string CellAt(int line, int column) {
  return "screen line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The characters the layout may use: printable ASCII and the rule.
std::optional<uint8_t> Cp437(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return uint8_t(c);
  if (c == U'─') return kRule;
  return std::nullopt;
}

// Turns one line into code points, so that columns count characters and not bytes. A bad lead
// byte, a sequence cut short by the end of the line or a wrong continuation byte stops the
// program.
std::vector<char32_t> DecodeUtf8(const std::string& text, int file_line) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < text.size();) {
    unsigned char b = text[i];
    // The top bits of the lead byte tell how many bytes follow: 110 one, 1110 two, 11110 three. A
    // stray continuation byte, which starts with 10, matches none of these and gives -1.
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    // The sequence's last byte, at i + extra, must lie inside the text. For a single byte the
    // bound is raised by one, so the test passes.
    if (extra < 0 || i + extra >= text.size() + (extra == 0 ? 1 : 0)) Fail(At(file_line) + ": not UTF-8");
    // The mask keeps the lead byte's payload bits. The rule character is E2 94 80: E2h & 0Fh is 2,
    // then 2 << 6 | 14h is 94h, then 94h << 6 | 0 is 2500h.
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      unsigned char next = text[i + k];
      if ((next & 0xC0) != 0x80) Fail(At(file_line) + ": not UTF-8");
      c = c << 6 | (next & 0x3F);
    }
    out.push_back(c);
    i += extra + 1;
  }
  return out;
}

// Lines are kept without their heading, so entry i of a section is file line first_line + i. The
// error messages count on this.
struct Source {
  std::map<std::string, std::vector<std::string>> sections;
  std::map<std::string, int> first_line;  // the file line of each section's first line
};

// Splits the file at its headings. The three sections may come in any order, but each must be
// there exactly once. A '#' line is a comment only before the first heading; after it, the line
// belongs to the section.
Source ReadSource(const std::string& path) {
  std::ifstream in(path);
  if (!in) Fail("cannot read the file");
  Source source;
  std::string line, section;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // With CRLF line ends the carriage return would otherwise count as one more character, and no
    // heading would end in ']'.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The test applies inside the layers too, so a layout line that starts with '[' and ends with
    // ']' is taken for a heading.
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      if (section != "screen" && section != "colours" && section != "palette")
        Fail(At(number) + ": unknown section [" + section +
             "] (the sections are [screen], [colours], [palette])");
      if (source.sections.count(section)) Fail(At(number) + ": section [" + section + "] given twice");
      // Creates the entry even if no line follows, so an empty section is reported for what it
      // lacks and not as absent.
      source.sections[section];
      source.first_line[section] = number + 1;
      continue;
    }
    if (section.empty()) {
      if (!line.empty() && line.front() != '#') Fail(At(number) + ": text before the first section");
      continue;
    }
    source.sections[section].push_back(line);
  }
  for (const char* name : {"screen", "colours", "palette"})
    if (!source.sections.count(name)) Fail(std::string("no [") + name + "] section");
  return source;
}

// A layer holds exactly 25 lines; only empty lines may follow them.
const std::vector<std::string>& Layer(const Source& source, const std::string& name) {
  const auto& lines = source.sections.at(name);
  if (lines.size() < size_t(kLines))
    Fail("[" + name + "] holds " + std::to_string(lines.size()) + " lines; the screen has 25");
  // The empty lines that separate a layer from the next heading are stored with the layer, so they
  // are let through. A line of spaces is not empty and fails.
  for (size_t i = kLines; i < lines.size(); ++i)
    if (!lines[i].empty())
      Fail(At(source.first_line.at(name) + int(i)) + ": [" + name +
           "] holds more than the screen's 25 lines");
  return lines;
}

// Lays the two layers over each other. Lines shorter than 80 are filled with blanks. A character
// must have a colour and a blank must have none, so layers that slip against each other by a
// column are caught where they first disagree.
Grid ReadGrid(const Source& source) {
  Grid grid(kLines, std::vector<Cell>(kColumns));
  const auto& text = Layer(source, "screen");
  const auto& colours = Layer(source, "colours");
  for (int line = 1; line <= kLines; ++line) {
    int text_line = source.first_line.at("screen") + line - 1;
    int colour_line = source.first_line.at("colours") + line - 1;
    std::vector<char32_t> characters = DecodeUtf8(text[line - 1], text_line);
    // This layer is not decoded: its valid characters are single bytes, so a byte is a column.
    const std::string& layer = colours[line - 1];
    if (characters.size() > size_t(kColumns))
      Fail(At(text_line) + ": " + std::to_string(characters.size()) + " cells; a line has 80");
    if (layer.size() > size_t(kColumns))
      Fail(At(colour_line) + ": " + std::to_string(layer.size()) + " cells; a line has 80");
    for (int column = 1; column <= kColumns; ++column) {
      Cell& cell = grid[line - 1][column - 1];
      if (size_t(column) <= characters.size()) {
        auto code = Cp437(characters[column - 1]);
        if (!code)
          Fail(At(text_line) + ", column " + std::to_string(column) + ": a character the layout cannot use");
        cell.character = *code;
      }
      char c = size_t(column) <= layer.size() ? layer[column - 1] : '.';
      bool blank = cell.character == kBlank;
      if (c == '.' || c == ' ') {
        if (!blank)
          Fail(At(colour_line) + ", column " + std::to_string(column) + ": no colour for a character");
        continue;
      }
      // One hex digit of either case: 'C' and 'c' both give 12. The isxdigit test has to come
      // first, because std::stoi throws when it finds no digit.
      int colour =
          std::isxdigit(static_cast<unsigned char>(c)) ? std::stoi(std::string(1, c), nullptr, 16) : -1;
      if (colour < 0)
        Fail(At(colour_line) + ", column " + std::to_string(column) + ": a colour is 0-F or . for a blank");
      if (blank) Fail(At(colour_line) + ", column " + std::to_string(column) + ": a colour for a blank cell");
      cell.colour = colour;
    }
  }
  return grid;
}

// ---- The fixed cells ----------------------------------------------------------

struct Checker {
  const Grid& grid;
  // The cells some rule has looked at. Fixed, Span and Credit mark theirs, blanks included, and
  // RestIsBlank demands a blank wherever no mark is set, so it must run after them.
  std::vector<std::vector<bool>> covered =
      std::vector<std::vector<bool>>(kLines, std::vector<bool>(kColumns));

  // Takes screen positions from 1 and does not test them; callers must stay within 1-25 and 1-80.
  const Cell& at(int line, int column) const { return grid[line - 1][column - 1]; }

  // `text` from `column` on, each cell in the colour at the same place of
  // `colours` (one digit for all of them).
  void Fixed(const char* rule, int line, int column, const std::string& text, const std::string& colours) {
    for (size_t i = 0; i < text.size(); ++i) {
      int c = column + int(i);
      // The rule's code C4h is negative where char is signed; the cast brings back the byte the
      // grid holds.
      uint8_t want = uint8_t(text[i]);
      // A list of more than one digit must be as long as the text. A digit standing at a blank is
      // not compared, so the '0's in the headings' lists just hold the place.
      int want_colour = std::stoi(std::string(1, colours.size() == 1 ? colours[0] : colours[i]), nullptr, 16);
      const Cell& cell = at(line, c);
      covered[line - 1][c - 1] = true;
      if (want == kBlank) {
        if (cell.character != kBlank) Fail(CellAt(line, c) + ": " + rule + ": a blank belongs here");
        continue;
      }
      if (cell.character != want) {
        char message[96];
        std::snprintf(message, sizeof message, ": %s: the character here is %02Xh, not %02Xh", rule,
                      cell.character, want);
        Fail(CellAt(line, c) + message);
      }
      if (cell.colour != want_colour)
        Fail(CellAt(line, c) + ": " + rule + ": colour " + std::to_string(cell.colour) + ", not " +
             std::to_string(want_colour));
    }
  }

  // Free text in `colour` within columns first..last; `from_start` and
  // `to_end` say whether it must begin at first and end at last.
  void Span(const char* rule, int line, int first, int last, int colour, bool from_start, bool to_end) {
    for (int c = first; c <= last; ++c) {
      covered[line - 1][c - 1] = true;
      const Cell& cell = at(line, c);
      if (cell.character != kBlank && cell.colour != colour)
        Fail(CellAt(line, c) + ": " + rule + ": colour " + std::to_string(cell.colour) + ", not " +
             std::to_string(colour));
    }
    if (from_start && at(line, first).character == kBlank)
      Fail(CellAt(line, first) + ": " + rule + ": the text starts here");
    if (to_end && at(line, last).character == kBlank)
      Fail(CellAt(line, last) + ": " + rule + ": the text ends here");
  }

  // A credit: text in colour 7 that starts at `first` and ends by `last`.
  void Credit(const char* rule, int line, int first, int last, bool required) {
    int end = last;
    for (int c = first; c <= end; ++c) {
      covered[line - 1][c - 1] = true;
      const Cell& cell = at(line, c);
      if (cell.character != kBlank && cell.colour != 7)
        Fail(CellAt(line, c) + ": " + rule + ": colour " + std::to_string(cell.colour) + ", not 7");
    }
    // The column after the range must be blank, so that overlong text is reported as such and not
    // by RestIsBlank's general message. For columns 70-79 this is column 80, the last on the
    // screen.
    int next = end + 1;
    if (next <= kColumns && at(line, next).character != kBlank)
      Fail(CellAt(line, next) + ": " + rule + " runs past column " + std::to_string(last) +
           " (its columns are " + std::to_string(first) + "-" + std::to_string(last) + ")");
    if (required && at(line, first).character == kBlank)
      Fail(CellAt(line, first) + ": " + rule + ": the text starts here");
  }

  void RestIsBlank() {
    for (int line = 1; line <= kLines; ++line)
      for (int c = 1; c <= kColumns; ++c)
        if (!covered[line - 1][c - 1] && at(line, c).character != kBlank)
          Fail(CellAt(line, c) +
               ": every cell outside the note, the rules, the headings, the labels and the credits is blank");
  }
};

std::string Rules(int count) { return std::string(size_t(count), char(kRule)); }

// Goes through the screen from top to bottom; the first broken rule ends the program. It needs the
// grid after ApplyCredits, so that credits from a file meet the same rules as those in the layout.
void CheckFixedCells(const Grid& grid) {
  Checker check{grid};
  check.Fixed("the note", 2, 2,
              "This demo requires a 386/SX or better processor. If you experience flicker or", "7");
  check.Fixed("the note", 3, 2,
              "slow  down during the demo try  selecting a lower mixing  speed or select \"No", "7");
  check.Fixed("the note", 4, 2, "Sound Board\".", "7");
  // 29 rule cells, 21 for the heading with its blanks and 30 more rule cells fill the 80 columns,
  // and the colour list has the same 80 digits.
  check.Fixed("the title rule", 6, 1, Rules(29) + " Sound Configuration " + Rules(30),
              std::string(29, '8') + "0" + std::string(19, 'F') + "0" + std::string(30, '8'));
  // Seven rule cells rise from 8 to E and seven fall back. With the 13 cells of the heading that
  // is 27, columns 9 to 35.
  check.Fixed("the Sound Board heading and its ramps from colour 8 to 14", 9, 9,
              Rules(7) + " Sound Board " + Rules(7), "89ABCDE0" + std::string(11, 'F') + "0EDCBA98");
  check.Fixed("the Mixing Speed heading and its ramps from colour 8 to 14", 9, 45,
              Rules(7) + " Mixing Speed " + Rules(7), "89ABCDE0" + std::string(12, 'F') + "0EDCBA98");
  const struct {
    const char* board;
    int board_column;
    const char* speed;
    int speed_column;
  } rows[] = {{"No Sound Board", 15, "4000 hz", 56},
              {"Sound Blaster", 15, "8000 hz", 56},
              {"Sound Blaster Pro", 13, "12000 hz", 55},
              {"Sound Blaster 16", 13, "16000 hz", 55},
              {"Pro Audio Spectrum", 13, "18000 hz", 55},
              {"Pro Audio Spectrum 16", 11, "22000 hz", 55},
              {"Aria", 19, "44000 hz", 55}};
  for (int r = 0; r < 7; ++r) {
    check.Fixed("the Sound Board labels, in colour 12", 11 + r, rows[r].board_column, rows[r].board, "C");
    check.Fixed("the Mixing Speed labels, right-aligned to column 62 in colour 12", 11 + r,
                rows[r].speed_column, rows[r].speed, "C");
  }
  check.Fixed("the credits rule", 20, 1, Rules(80), "8");
  // The labels must end at their last column but may start later than the first, so from_start is
  // false. Column 8 is left unmarked and must therefore be blank.
  check.Span("the coding label, colour 6 in columns 1-7", 22, 1, 7, 6, false, true);
  check.Span("the music label, colour 6 in columns 1-7", 23, 1, 7, 6, false, true);
  check.Credit("the coding credit, columns 9-52", 22, 9, 52, true);
  check.Credit("the music credit, columns 9-52", 23, 9, 52, true);
  check.Credit("the music credit's second line, columns 9-52", 24, 9, 52, false);
  check.Span("the sound routines label, colour 6 in columns 54-68", 22, 54, 68, 6, false, true);
  check.Span("the logo graphics label, colour 6 in columns 54-68", 23, 54, 68, 6, false, true);
  check.Span("the main graphics label, colour 6 in columns 54-68", 24, 54, 68, 6, false, true);
  check.Credit("the sound routines credit, columns 70-79", 22, 70, 79, true);
  check.Credit("the logo graphics credit, columns 70-79", 23, 70, 79, true);
  check.Credit("the main graphics credit, columns 70-79", 24, 70, 79, true);
  check.RestIsBlank();
}

// ---- A credits file ---------------------------------------------------------------

// "NAME: TEXT" lines; '#' begins a comment line. The names and where their
// text goes (screen line, first column).
struct CreditPlace {
  // Besides placing the text, the starting column selects the last column in ApplyCredits (9 gives
  // 52, others 79), so a new starting column needs a change there as well.
  const char* name;
  int line, column;
  bool required;
};
constexpr CreditPlace kCreditPlaces[] = {
    {"coding", 22, 9, true},          {"music", 23, 9, true},          {"music, second line", 24, 9, false},
    {"sound routines", 22, 70, true}, {"logo graphics", 23, 70, true}, {"main graphics", 24, 70, true}};

// Replaces the layout's credits with those of a file. The file is read and checked line by line
// first, and the grid is changed after that.
void ApplyCredits(const std::string& path, Grid& grid) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "setuppack: %s: cannot read the file\n", path.c_str());
    std::exit(1);
  }
  std::string saved = source_name;
  source_name = path;
  std::map<std::string, std::vector<char32_t>> given;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t colon = line.find(':');
    // A line without a colon gets an empty name, which matches no place, so it is refused before
    // colon + 1 is used. The first colon ends the name; later ones stay in the text.
    std::string name = colon == std::string::npos ? "" : line.substr(0, colon);
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    bool known = false;
    for (const CreditPlace& place : kCreditPlaces) known |= name == place.name;
    if (!known)
      Fail(At(number) +
           ": a credit line reads \"NAME: TEXT\", NAME one of coding, music, music, second line, "
           "sound routines, logo graphics, main graphics");
    if (given.count(name)) Fail(At(number) + ": the " + name + " credit is given twice");
    std::string text = line.substr(colon + 1);
    size_t start = text.find_first_not_of(' '), end = text.find_last_not_of(' ');
    text = start == std::string::npos ? "" : text.substr(start, end - start + 1);
    std::vector<char32_t> characters = DecodeUtf8(text, number);
    for (size_t i = 0; i < characters.size(); ++i)
      if (characters[i] < 0x20 || characters[i] >= 0x7F)
        Fail(At(number) + ", character " + std::to_string(i + 1) +
             ": a credit is written in printable ASCII");
    given[name] = characters;
  }
  for (const CreditPlace& place : kCreditPlaces) {
    if (place.required && !given.count(place.name)) Fail(std::string("no ") + place.name + " credit");
    auto& cells = grid[size_t(place.line - 1)];
    int last = place.column == 9 ? 52 : 79;
    // Clears one cell beyond the last column too, 53 or 80, because Credit requires it to be
    // blank. Nothing of a longer credit in the layout is left behind the new text.
    for (int c = place.column; c <= (place.column == 9 ? 53 : kColumns); ++c) cells[size_t(c - 1)] = Cell{};
    // If the file gives no second music line, this makes an empty one, and the layout's own second
    // line is gone. A required credit with empty text passes here, but Credit then refuses it for
    // its blank first cell.
    const std::vector<char32_t>& text = given[place.name];
    // From column 9, 44 characters end at 9 + 44 - 1 = 52 and fit, while 45 do not; from column 70
    // the limit is 10.
    if (place.column + int(text.size()) - 1 > last)
      Fail(std::string("the ") + place.name + " credit is " + std::to_string(text.size()) +
           " characters long; its columns " + std::to_string(place.column) + "-" + std::to_string(last) +
           " take " + std::to_string(last - place.column + 1));
    for (size_t i = 0; i < text.size(); ++i) {
      Cell& cell = cells[size_t(place.column - 1) + i];
      cell.character = uint8_t(text[i]);
      cell.colour = cell.character == kBlank ? -1 : 7;
    }
  }
  source_name = saved;
}

// ---- The palette ------------------------------------------------------------------

// The text colours' DAC entries in mode 3.
constexpr int kTextColourEntry[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

// Starts from the 64 standard colours and puts the sixteen given ones over their entries. Entries
// 64 to 255 stay zero. Each of the sixteen must be given once.
std::vector<uint8_t> ReadPalette(const Source& source) {
  std::vector<uint8_t> palette(768, 0);
  // The standard 64 colours: bits 2 and 5 red, 1 and 4 green, 0 and 3 blue.
  for (int e = 0; e < 64; ++e) {
    // Entry 20 is 16 + 4: bit 2 gives red 42, bit 4 gives green 21, and blue stays 0. That is
    // brown.
    palette[3 * e + 0] = uint8_t((e & 4 ? 42 : 0) + (e & 32 ? 21 : 0));
    palette[3 * e + 1] = uint8_t((e & 2 ? 42 : 0) + (e & 16 ? 21 : 0));
    palette[3 * e + 2] = uint8_t((e & 1 ? 42 : 0) + (e & 8 ? 21 : 0));
  }
  bool given[16] = {};
  const auto& lines = source.sections.at("palette");
  for (size_t i = 0; i < lines.size(); ++i) {
    int number = source.first_line.at("palette") + int(i);
    if (lines[i].empty()) continue;
    std::istringstream in(lines[i]);
    std::string word;
    int colour = -1, r = -1, g = -1, b = -1;
    char colon = 0;
    // After the last number nothing but blanks may follow: std::ws skips them and must reach the
    // end. "colour 6: 42 21 0" passes, and a further word or a '#' comment fails.
    if (!(in >> word >> colour >> colon >> r >> g >> b) || word != "colour" || colon != ':' ||
        !(in >> std::ws).eof())
      Fail(At(number) + ": a palette line reads \"colour N: red green blue\"");
    if (colour < 0 || colour > 15) Fail(At(number) + ": text colours are 0 to 15");
    if (given[colour]) Fail(At(number) + ": colour " + std::to_string(colour) + " given twice");
    for (int v : {r, g, b})
      if (v < 0 || v > 63) Fail(At(number) + ": DAC components are 0 to 63");
    given[colour] = true;
    // A text colour is not its own DAC entry throughout: 6 goes to entry 20 and 8 to entry 56, so
    // the components are stored by the table.
    int entry = kTextColourEntry[colour];
    palette[3 * entry] = uint8_t(r);
    palette[3 * entry + 1] = uint8_t(g);
    palette[3 * entry + 2] = uint8_t(b);
  }
  for (int c = 0; c < 16; ++c)
    if (!given[c]) Fail("[palette] does not give colour " + std::to_string(c));
  return palette;
}

void WriteArray(std::ofstream& out, const char* name, const std::vector<uint8_t>& bytes) {
  out << "const uint8_t " << name << "[" << bytes.size() << "] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) out << "\n   ";
    char hex[8];
    std::snprintf(hex, sizeof hex, " 0x%02X,", bytes[i]);
    out << hex;
  }
  out << "\n};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: setuppack <screen.txt> <output.cpp> [credits.txt]\n");
    return 2;
  }
  source_name = argv[1];
  Source source = ReadSource(argv[1]);
  Grid grid = ReadGrid(source);
  if (argc == 4) ApplyCredits(argv[3], grid);
  CheckFixedCells(grid);
  std::vector<uint8_t> palette = ReadPalette(source);

  // Cells go out row by row, the character byte before the attribute byte, the order of text
  // screen memory. A colour of 0 to 15 leaves the attribute's upper four bits, the background, at
  // 0.
  std::vector<uint8_t> image;
  for (const auto& line : grid)
    for (const Cell& cell : line) {
      image.push_back(cell.character);
      image.push_back(cell.colour < 0 ? kBlankAttribute : uint8_t(cell.colour));
    }

  std::string output = argv[2];
  // The source is written under a temporary name and renamed once complete, so a failed write does
  // not leave half a file under the output's name.
  std::ofstream out(output + ".tmp");
  // Keeps the path from its last "content/" on, so the generated text does not depend on where the
  // source tree lies.
  size_t content = source_name.rfind("content/");
  std::string shown = content == std::string::npos ? source_name : source_name.substr(content);
  out << "// Generated by setuppack from " << shown << "; edit that file, not this one.\n"
      << "#include \"assets/setup_data.h\"\n\n";
  WriteArray(out, "SetupPalette", palette);
  out << "\n";
  WriteArray(out, "SetupScreenImage", image);
  // Closing flushes the stream, so the test below also sees errors from the last buffered bytes,
  // and the rename finds a finished file.
  out.close();
  if (!out || std::rename((output + ".tmp").c_str(), output.c_str()) != 0) {
    std::fprintf(stderr, "setuppack: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
