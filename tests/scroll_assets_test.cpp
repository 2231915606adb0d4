// The scroll font block and its glyph lookup, and the build tools that check
// the font's sheet and the scroll text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "assets/scroll_font.h"
#include "lib/font/glyph_sheet.h"
#include "scroller/glyph_table.h"
#include "scroller/scroller.h"

namespace {

// Checks the scroller's data at two levels. The embedded glyph table and font pixels are read
// directly and held to their layout and drawing rules. The packers are run as separate programs: a
// test takes the good source file, breaks one rule in a copy, writes it to a scratch folder and
// passes it to RunTool, then looks at the status and the captured error text.
TEST(LookupGlyph, ListedBytesGiveTheirGlyphAndAllOthersTheSpace) {
  struct Case {
    const char* name;
    uint8_t code;
    uint16_t offset, width;
  };
  // An offset is the sum of the sizes before it: eight letters of 33 columns and 28 rows put "I"
  // at 8 * 33 * 28 = 7392. The rows from the comma on have no glyph of their own and expect the
  // space's offset and width.
  const Case cases[] = {
      {"A", 0x41, 0, 33},
      {"I", 0x49, 7392, 11},
      {"Z", 0x5A, 22484, 33},
      {"1", 0x31, 23408, 23},
      {"2", 0x32, 24052, 33},
      {"0", 0x30, 31444, 33},
      {"full stop", 0x2E, 32368, 11},
      {"exclamation", 0x21, 32676, 11},
      {"question", 0x3F, 32984, 33},
      {"[", 0x5B, 33908, 18},
      {"]", 0x5D, 34412, 18},
      {"hyphen", 0x2D, 34916, 33},
      {"plus", 0x2B, 35840, 33},
      {"space", 0x20, 36764, 25},
      {"comma", 0x2C, 36764, 25},
      {"colon", 0x3A, 36764, 25},
      {"lower-case a", 0x61, 36764, 25},
      {"CR", 0x0D, 36764, 25},
      {"LF", 0x0A, 36764, 25},
      {"end mark", 0xFE, 36764, 25},
      {"NUL", 0x00, 36764, 25},
  };
  for (const Case& c : cases) {
    Glyph g = LookupGlyph(c.code);
    EXPECT_EQ(g.Offset, c.offset) << c.name;
    EXPECT_EQ(g.Width, c.width) << c.name;
    EXPECT_EQ(g.Height, 28) << c.name;
  }
}

TEST(ScrollFont, GlyphsLieBackToBackInTheirOrderAndCloseWithZeroBytes) {
  const char order[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890.!?[]-+ ";
  ASSERT_EQ(sizeof ScrollFont, 37464u + 8);
  // The glyphs take 37464 bytes and the closing zeros 8.
  uint32_t offset = 0;
  for (int g = 0; g < kGlyphCount; ++g) {
    EXPECT_EQ(kGlyphTable[g].Code, uint8_t(order[g])) << "glyph " << g + 1;
    EXPECT_EQ(kGlyphTable[g].Shape.Offset, offset) << "glyph " << g + 1;
    // The running sum leaves no room for gaps or overlaps: "I" starts at 7392 and is 11 wide, so
    // "J" must start at 7392 + 308 = 7700.
    offset += 28u * kGlyphTable[g].Shape.Width;
  }
  EXPECT_EQ(offset, 37464u);
  for (uint32_t i = 37464; i < sizeof ScrollFont; ++i) EXPECT_EQ(ScrollFont[i], 0) << "byte " << i;
}

TEST(ScrollFont, PixelsKeepTheFontsRules) {
  // These are all the palette indices a glyph may use; 0 is the background.
  const std::set<uint8_t> shades = {0, 10, 12, 42, 45, 98, 99, 100, 101, 102, 103, 104, 105, 106};
  std::set<uint8_t> seen;
  for (const GlyphEntry& entry : kGlyphTable) {
    const Glyph& g = entry.Shape;
    int lit = 0;
    for (int y = 0; y < g.Height; ++y)
      for (int x = 0; x < g.Width; ++x) {
        uint8_t v = ScrollFont[g.Offset + y * g.Width + x];
        seen.insert(v);
        ASSERT_TRUE(shades.count(v)) << "'" << char(entry.Code) << "' row " << y << " column " << x << ": "
                                     << int(v);
        // Blank edge columns keep neighbouring letters apart when glyphs are set side by side, and
        // the space must be blank throughout.
        if (x == 0 || x == g.Width - 1 || entry.Code == ' ') {
          ASSERT_EQ(v, 0) << "'" << char(entry.Code) << "' row " << y << " column " << x;
        }
        lit += v != 0;
      }
    // The space is exempt, as it has no lit pixels at all.
    if (entry.Code != ' ') {
      EXPECT_GT(lit, 40) << "'" << char(entry.Code) << "' is drawn";
    }
  }
  // The loop has already refused values outside the set, so a difference here means that a listed
  // value never occurs.
  EXPECT_EQ(seen, shades) << "every one of the 14 values is used";
}

// The build tools at the faults they must refuse, each with a message that
// names the place and the rule.
struct ToolRun {
  // The raw result of std::system, not a plain exit code, so the tests only compare it with zero.
  int status;
  std::string errors;
};

// The error text goes to a file beside the output, so that folder must exist. The shell truncates
// the file on each run, which keeps an earlier run's message from being matched. Paths are quoted,
// but `options` is not, so the shell can split it into several arguments.
ToolRun RunTool(const std::string& tool, const std::string& input, const std::string& output,
                const std::string& options = "") {
  std::string errors = output + ".err";
  std::string command = std::string("'") + INTRO_BINARY_DIR + "/" + tool + "' '" + input + "' '" + output +
                        "' " + options + " 2>'" + errors + "'";
  int status = std::system(command.c_str());
  std::ifstream file(errors);
  return {status, std::string(std::istreambuf_iterator<char>(file), {})};
}

// The process id keeps test programs running at the same time apart. The caller removes the
// folder.
std::filesystem::path ScratchDir(const char* name) {
  auto dir = std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

// Glyph, column and row count from 0, while the tool's messages count glyphs from 1: glyph 2 here
// is "glyph 3 ('C')". A column past the glyph's width is not stopped, which is how a test reaches
// the gutter.
uint8_t& GlyphPixel(sheet::Sheet& s, int glyph, int column, int row) {
  sheet::Cell cell = sheet::CellOf(glyph);
  return s.at(cell.x + column, cell.y + row);
}

TEST(Fontpack, RefusesASheetThatBreaksARuleNamingGlyphAndRule) {
  const sheet::Sheet good = sheet::ReadSheet(std::string(INTRO_SOURCE_DIR) + "/content/scroll/font.png");
  struct Case {
    const char* name;
    void (*spoil)(sheet::Sheet&);
    const char* message;
  };
  // Apart from the first case, the values written are legal font pixels, so only their position
  // breaks a rule. Glyph 26 is "1", 23 columns wide, so column 22 is its last; glyph 0 is 33 wide,
  // so column 33 lies just outside it.
  const Case cases[] = {
      {"a value that is no font pixel", [](sheet::Sheet& s) { GlyphPixel(s, 2, 16, 14) = 50; },
       "glyph 3 ('C'), row 14, column 16"},
      {"a first column drawn", [](sheet::Sheet& s) { GlyphPixel(s, 8, 0, 3) = 100; },
       "glyph 9 ('I'), row 3, column 0"},
      {"a last column drawn", [](sheet::Sheet& s) { GlyphPixel(s, 26, 22, 27) = 10; },
       "first and last columns must be background"},
      {"a fleck in the space", [](sheet::Sheet& s) { GlyphPixel(s, 43, 12, 12) = 98; },
       "glyph 44 (space), row 12, column 12"},
      {"a pixel in the gutter", [](sheet::Sheet& s) { GlyphPixel(s, 0, 33, 5) = 0; },
       "the gutter must be 255"},
  };
  auto dir = ScratchDir("fontpack-test");
  std::string output = (dir / "font.cpp").string();
  for (const Case& c : cases) {
    // A fresh copy for each case, so that no fault carries over to the next.
    sheet::Sheet bad = good;
    c.spoil(bad);
    std::string input = (dir / "sheet.png").string();
    sheet::WriteSheet(input, bad);
    ToolRun run = RunTool("fontpack", input, output);
    EXPECT_NE(run.status, 0) << c.name;
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << c.name << ": " << run.errors;
    EXPECT_NE(run.errors.find(input), std::string::npos) << c.name << ": names the file";
  }
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // tool opens the file.
  std::ofstream(dir / "small.png") << "not a picture";
  EXPECT_NE(RunTool("fontpack", (dir / "small.png").string(), output).errors.find("not a PNG"),
            std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST(Textpack, PacksTheTextAndRefusesOneThatBreaksTheLayout) {
  std::ifstream source(std::string(INTRO_SOURCE_DIR) + "/content/scroll/scrolltext.txt", std::ios::binary);
  const std::string good(std::istreambuf_iterator<char>(source), {});
  // The first `from` in the role lines, after the comments, becomes `to`.
  size_t advert = good.find("\n|") + 1;
  // Searching from `advert` leaves the comments untouched. Text that is not found gives an empty
  // string, which the loop below reports instead of testing an unedited file.
  auto replace = [advert](std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from, advert);
    return at == std::string::npos ? std::string() : text.replace(at, from.size(), to);
  };
  // The text between the line's opening bar, with the two characters after it, and the first
  // separator.
  std::string first_item = good.substr(advert + 3, good.find("  -  ", advert) - advert - 3);
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  // Edits keep the other rules intact where they can: swapping the last character leaves the
  // length at 208, and "XXXXX" is as long as the separator it replaces.
  const Case cases[] = {
      {"a comma", replace(good, first_item, first_item.substr(0, first_item.size() - 1) + ","),
       "which has no glyph"},
      {"a question mark", replace(good, first_item, first_item.substr(0, first_item.size() - 1) + "?"),
       "which has no glyph"},
      {"one byte more", replace(good, first_item, first_item + "X"), "is 209 bytes long; it must be 208"},
      {"one separator fewer", replace(good, "  -  ", "XXXXX"), "has 6 separators"},
      {"a bar missing", replace(good, "!|", "!"), "must begin and end with a bar"},
      {"a role missing", good.substr(0, good.rfind("\n|") + 1), "three role lines"},
  };
  auto dir = ScratchDir("textpack-test");
  std::string input = (dir / "text.txt").string(), output = (dir / "text.bin").string();
  std::ofstream(input, std::ios::binary) << good;
  // The unedited text must pack first; otherwise the refusals below would prove nothing about the
  // edits.
  ToolRun packed = RunTool("textpack", input, output, "--own");
  ASSERT_EQ(packed.status, 0) << packed.errors;
  std::ifstream bin(output, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(bin), {});
  // Pieces of 208, 235 and 48 bytes, the first two each followed by a line end, reach 208 + 2 +
  // 235 + 2 + 48 = 495. The 9-byte tail, which starts with the end mark 0xFE, makes 504.
  ASSERT_EQ(bytes.size(), 504u);
  EXPECT_EQ(bytes.substr(208, 2), "\r\n");
  EXPECT_EQ(bytes.substr(445, 2), "\r\n");
  EXPECT_EQ(bytes.substr(495), "\xFE\r\n    \r\n");
  for (const Case& c : cases) {
    ASSERT_FALSE(c.text.empty()) << c.name << ": the fixture's edit does not apply";
    std::ofstream(input, std::ios::binary | std::ios::trunc) << c.text;
    ToolRun run = RunTool("textpack", input, output, "--own");
    EXPECT_NE(run.status, 0) << c.name;
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << c.name << ": " << run.errors;
    EXPECT_NE(run.errors.find(input), std::string::npos) << c.name << ": names the file";
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
