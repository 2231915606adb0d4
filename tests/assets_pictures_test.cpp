// The picture block as the program embeds it, and picpack, which builds it,
// refusing sources that break the block's rules.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "assets/pictures.h"
#include "pc/vga.h"
#include "run_fixture.h"
#include "vga/vga.h"

namespace {

// `PollProc` carries no context, so the count has to live outside the callback. `DecodeFrom` sets
// it to 0 before the decode it counts.
int polls = 0;
void CountingPoll() { ++polls; }

// What one call of `DecodeFrom` learned about a coded picture.
struct Decode {
  uint32_t pixels_written = 0;   // leading pixels the decode wrote
  bool beyond_untouched = true;  // bytes 64,000.. of the buffer
  // `DecodePicture` polls once per token it has finished, so the number of polls is the number of
  // tokens. A run token without its value byte returns before the poll and is not counted.
  int tokens = 0;
  std::vector<uint8_t> pixels;
};

// Decodes twice, into buffers filled with 00h and with FFh: a byte the
// decode wrote is the same in both.
Decode DecodeFrom(const uint8_t* coded, uint32_t length) {
  Decode d;
  std::vector<uint8_t> zeros(kScreenBufferBytes, 0x00), ones(kScreenBufferBytes, 0xFF);
  polls = 0;
  DecodePicture(coded, length, zeros.data(), CountingPoll);
  d.tokens = polls;
  DecodePicture(coded, length, ones.data(), NoPoll);
  // A byte the decode left alone is 00h in one buffer and FFh in the other, so the first
  // difference ends the written part. The bound is the whole buffer, not the picture, so a decode
  // that ran on would give a count above 64,000.
  while (d.pixels_written < kScreenBufferBytes && zeros[d.pixels_written] == ones[d.pixels_written])
    ++d.pixels_written;
  // Only the buffer filled with 00h is looked at here. A 00h written just behind the picture shows
  // as `pixels_written` above 64,000 instead.
  for (uint32_t i = kScreenBytes; i < kScreenBufferBytes; ++i) d.beyond_untouched &= zeros[i] == 0x00;
  // Pixels the decode never reached come out as 0, since they are taken from the buffer filled
  // with 00h.
  d.pixels.assign(zeros.begin(), zeros.begin() + kScreenBytes);
  return d;
}

// The offsets count from the start of `PictureBlock`.
struct EmbeddedPicture {
  const char* name;
  const char* source;  // under content/pictures/
  uint32_t offset, length, palette_offset;
};
// The order matters: the next test pairs these by index with its `palettes`, and takes picture 0
// as the logo and 1 as the main picture.
const EmbeddedPicture kPictures[] = {
    {"LogoPicture", "logo.png", kLogoPictureOffset, kLogoPictureBytes, kLogoPaletteOffset},
    {"MainPicture", "main.png", kMainPictureOffset, kMainPictureBytes, kMainPaletteOffset},
};

TEST(PictureBlock, EachPictureDecodesToTheScreenAndEndsWhereItsPaletteBegins) {
  for (const EmbeddedPicture& p : kPictures) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.offset + p.length, p.palette_offset);
    // Given the rest of the block, the decode still stops at pixel 64,000
    // after the same tokens; given one byte less, it cannot finish.
    Decode exact = DecodeFrom(PictureBlock + p.offset, p.length);
    // The bytes behind the picture are its palette and whatever follows. A decoder that ran to the
    // end of its input would take them for tokens and count more than `exact`.
    Decode rest = DecodeFrom(PictureBlock + p.offset, kPictureBlockBytes - p.offset);
    // The missing byte is either a last single pixel or the value of a last run. Both ways the end
    // of the picture stays unwritten.
    Decode short_by_one = DecodeFrom(PictureBlock + p.offset, p.length - 1);
    EXPECT_EQ(exact.pixels_written, kScreenBytes);
    EXPECT_TRUE(exact.beyond_untouched);
    EXPECT_EQ(rest.tokens, exact.tokens);
    EXPECT_LT(short_by_one.pixels_written, kScreenBytes);

    // The block's own rules: no C0h token, every run within one row.
    uint32_t pixel = 0;
    // `i` stands on a token at the top of each round; the value byte of a run is skipped at the
    // bottom.
    for (uint32_t i = p.offset; i < p.palette_offset; ++i) {
      uint8_t t = PictureBlock[i];
      // The decoder would take C0h as one pixel of that value. Without such tokens, a pixel of
      // value C0h has to come as a run, at the shortest C1h C0h.
      ASSERT_NE(t, 0xC0) << "token at byte " << i;
      // C5h stands for 5 pixels and 47h for one. The longest run, FFh, is 63 pixels.
      uint32_t n = t > 0xC0 ? t & 0x3Fu : 1;
      // At pixel 620 the column is 620 % 320 = 300, so a run of 20 still fits the row and one of
      // 21 does not.
      ASSERT_LE(pixel % 320 + n, 320u) << "run at byte " << i << " crosses a row";
      pixel += n;
      if (t > 0xC0) ++i;
    }
  }
}

TEST(PictureBlock, PicturesShowAsTheirSourcesAndKeepTheirRows) {
  const uint8_t* palettes[] = {LogoPalette, MainPalette};
  std::vector<uint8_t> pictures[2];
  for (int i = 0; i < 2; ++i) {
    const EmbeddedPicture& p = kPictures[i];
    SCOPED_TRACE(p.name);
    pictures[i] = DecodeFrom(PictureBlock + p.offset, p.length).pixels;
    // The DAC takes 6-bit components, and the `Expand6` calls below are given these values.
    for (int c = 0; c < 768; ++c) ASSERT_LE(palettes[i][c], 63) << "component " << c;
    // Shown through its palette, the picture is its source PNG, colour for colour.
    Picture source = ReadPicture(std::string(INTRO_SOURCE_DIR) + "/content/pictures/" + p.source);
    // The size is asserted first because the loop below indexes the source as 64,000 pixels in
    // rows of 320.
    ASSERT_EQ(source.width, 320);
    ASSERT_EQ(source.height, 200);
    for (uint32_t x = 0; x < kScreenBytes; ++x) {
      // Three bytes per entry: pixel value 17 takes its colour from palette bytes 51, 52 and 53.
      const uint8_t* rgb = &palettes[i][3 * pictures[i][x]];
      uint32_t shown = pc::Expand6(rgb[0]) << 16 | pc::Expand6(rgb[1]) << 8 | pc::Expand6(rgb[2]);
      ASSERT_EQ(shown, source.pixels[x]) << "pixel " << x;
    }
  }
  auto row_all = [](const std::vector<uint8_t>& p, int y, uint8_t v) {
    return std::all_of(&p[size_t(y) * 320], &p[size_t(y) * 320 + 320], [v](uint8_t x) { return x == v; });
  };
  const std::vector<uint8_t>& logo = pictures[0];
  const std::vector<uint8_t>& main = pictures[1];
  for (int y = 0; y < 200; ++y) {
    // The logo may only draw in rows 53..144.
    if (y <= 52 || y >= 145) {
      EXPECT_TRUE(row_all(logo, y, 0)) << "logo row " << y;
    }
    if (y >= 169 && y <= 198) {
      EXPECT_TRUE(row_all(main, y, 0)) << "main row " << y;
    }
  }
  EXPECT_TRUE(row_all(main, 167, 52));
  // The range is half open: the 320 pixels of row 168 are compared with those of row 199.
  EXPECT_TRUE(std::equal(&main[168 * 320], &main[169 * 320], &main[199 * 320]));
  // The two arrays run in parallel: entry 10 must be 45, 45, 45, which is bytes 30..32 of the
  // palette. `ValidMain` holds the same pairs, so a change here belongs there too.
  const int grey_entries[] = {0, 10, 12, 42, 45, 98, 99, 100, 101, 102, 103, 104, 105, 106};
  const int greys[] = {0, 45, 42, 13, 10, 16, 19, 22, 25, 28, 30, 33, 36, 39};
  for (int g = 0; g < 14; ++g) {
    const uint8_t* rgb = &MainPalette[3 * grey_entries[g]];
    EXPECT_TRUE(rgb[0] == greys[g] && rgb[1] == greys[g] && rgb[2] == greys[g])
        << "entry " << grey_entries[g];
  }
}

TEST(PictureBlock, ScrollTextEndsWithItsMarkAndTheBytesBehindIt) {
  EXPECT_EQ(kMainPaletteOffset + 768, kScrollTextOffset);
  EXPECT_EQ(ScrollText[kScrollTextBytes - 1], 0xFE);
  // The search leaves out the last byte, so the mark found there is the only one and a scan for it
  // cannot stop early.
  EXPECT_EQ(std::memchr(ScrollText, 0xFE, kScrollTextBytes - 1), nullptr);
  EXPECT_EQ(kScrollTextOffset + kScrollTextBytes, kScrollTextTailOffset);
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(PictureBlock + kScrollTextTailOffset), kScrollTextTailBytes),
      "\r\n    \r\n");
  // With the two offset checks above, palette, text and tail follow each other without a gap, and
  // the tail ends the block.
  EXPECT_EQ(kScrollTextTailOffset + kScrollTextTailBytes, kPictureBlockBytes);
}

// ---- picpack on sources of its own making ------------------------------------

struct Source {
  int width = 320, height = 200;
  int colour_type = PNG_COLOR_TYPE_PALETTE;
  int palette_entries = 256;
  // Stays 320 x 200 whatever `width` and `height` say; `WriteSource` wraps its coordinates into
  // it.
  std::vector<uint8_t> pixels = std::vector<uint8_t>(64000);
  std::vector<uint8_t> dac = std::vector<uint8_t>(768);  // 6-bit values
  // -1 matches no component, so by default every palette byte comes from `dac`.
  int raw_component = -1, raw_value = 0;                 // an 8-bit palette byte set as is
};

// Writes `s` as an 8-bit PNG, including sources `picpack` has to refuse. Returns false if the file
// cannot be opened, libpng reports an error or the close fails.
bool WriteSource(const std::string& path, const Source& s) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_color> entries(size_t(s.palette_entries));
  for (int e = 0; e < s.palette_entries; ++e) {
    auto c8 = [&](int c) {
      int i = 3 * e + c;
      // Widens 6 bits to 8 by repeating the top two at the bottom: 63 gives 252 | 3 = 255, and 17
      // gives 68 | 1 = 69. No 6-bit value gives 64, as 16 becomes 65, so such a byte needs
      // `raw_value`.
      return png_byte(i == s.raw_component ? s.raw_value : (s.dac[size_t(i)] << 2 | s.dac[size_t(i)] >> 4));
    };
    entries[size_t(e)] = {c8(0), c8(1), c8(2)};
  }
  // Three bytes a pixel is enough for RGB; an indexed row uses the first third. Both vectors are
  // made before `setjmp`, because a `longjmp` must not skip the destructor of an object made after
  // it.
  std::vector<uint8_t> row(size_t(s.width) * 3);
  // libpng was given no error handler of its own, so an error in the calls below jumps back here.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), 8, s.colour_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (s.colour_type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, entries.data(), s.palette_entries);
  png_write_info(png, info);
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      // A width of 319 just drops the last column; a size above 320 x 200 would repeat the
      // picture.
      uint8_t v = s.pixels[size_t(y % 200) * 320 + size_t(x % 320)];
      if (s.colour_type == PNG_COLOR_TYPE_PALETTE) {
        row[size_t(x)] = v;
      } else {
        // In RGB the index is written as a grey. The colour type is what the case is about, not
        // the colours.
        row[size_t(x) * 3] = row[size_t(x) * 3 + 1] = row[size_t(x) * 3 + 2] = v;
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes the last bytes, so a failure here also means an incomplete file.
  return std::fclose(file) == 0;
}

Source ValidLogo() {
  Source s;
  for (int i = 0; i < 768; ++i) s.dac[size_t(i)] = uint8_t((i * 5 + 7) % 64);
  for (int y = 53; y <= 144; ++y) {
    // Where (x / 7 + y) % 5 is 0 the pixel is C0h, the value that may not stand as a token.
    // Elsewhere x / 3 + y reaches at most 106 + 144 = 250, so it fits a byte and also gives values
    // above C0h.
    for (int x = 0; x < 320; ++x)
      s.pixels[size_t(y) * 320 + size_t(x)] = uint8_t((x / 7 + y) % 5 ? x / 3 + y : 0xC0);
  }
  return s;
}

Source ValidMain() {
  Source s;
  for (int i = 0; i < 768; ++i) s.dac[size_t(i)] = uint8_t((i * 11 + 3) % 64);
  const int grey_entries[] = {0, 10, 12, 42, 45, 98, 99, 100, 101, 102, 103, 104, 105, 106};
  const int greys[] = {0, 45, 42, 13, 10, 16, 19, 22, 25, 28, 30, 33, 36, 39};
  // Must come after the loop that fills the whole palette, which would overwrite these greys.
  for (int g = 0; g < 14; ++g) {
    for (int c = 0; c < 3; ++c) s.dac[size_t(3 * grey_entries[g] + c)] = uint8_t(greys[g]);
  }
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      // The cast keeps the low byte: x = 319, y = 166 gives 545, stored as 33.
      uint8_t pattern = uint8_t((x * y) / 97);
      // Depends on `x` alone, which is what makes rows 168 and 199 equal.
      uint8_t frame_line = uint8_t(200 + x % 9);
      // Row 199 has to be tested before `y >= 169`, or it would become part of the empty band and
      // differ from row 168.
      s.pixels[size_t(y) * 320 + size_t(x)] = y == 167               ? 52
                                              : y == 168 || y == 199 ? frame_line
                                              : y >= 169             ? 0
                                                                     : pattern;
    }
  }
  return s;
}

// A valid scroll text of 504 bytes: 495 letters, the end mark and the eight bytes of the tail.
const std::string kText = std::string(495, 'A') + "\xFE\r\n    \r\n";

TEST(Picpack, RefusesSourcesThatBreakTheBlocksRulesNamingTheFile) {
  namespace fs = std::filesystem;
  // The process id keeps test processes running at the same time out of each other's files.
  fs::path dir = fs::temp_directory_path() / ("picpack-test-" + std::to_string(getpid()));
  fs::create_directories(dir);
  struct Case {
    const char* name;
    // Alters sources that are valid until then, so a refusal can only come from this change.
    std::function<void(Source& logo, Source& main, std::string& text)> change;
    const char* file;     // the file the message names
    const char* message;  // part of the message; empty for success
  };
  // Palette bytes are numbered 3 * entry + colour: 3 * 17 + 1 is the green of entry 17. The two
  // cases with an empty message show that valid input passes, so the refusals are not simply
  // `picpack` failing on everything.
  const Case cases[] = {
      {"valid sources", [](Source&, Source&, std::string&) {}, "", ""},
      {"a palette component of 64",
       [](Source& l, Source&, std::string&) { l.raw_component = 3 * 17 + 1, l.raw_value = 64; }, "logo.png",
       "palette entry 17 green is 64"},
      {"a component of 255 is 63 stored exactly",
       [](Source& l, Source&, std::string&) { l.raw_component = 5, l.raw_value = 255; }, "", ""},
      {"the wrong size", [](Source&, Source& m, std::string&) { m.width = 319; }, "main.png",
       "is 319 x 200 pixels"},
      {"not indexed", [](Source& l, Source&, std::string&) { l.colour_type = PNG_COLOR_TYPE_RGB; },
       "logo.png", "8-bit indexed"},
      {"a short palette", [](Source&, Source& m, std::string&) { m.palette_entries = 255; }, "main.png",
       "palette of 255 entries"},
      {"logo drawn in row 52", [](Source& l, Source&, std::string&) { l.pixels[52 * 320 + 9] = 1; },
       "logo.png", "row 52 is not all pixel value 0"},
      {"logo drawn in row 145", [](Source& l, Source&, std::string&) { l.pixels[145 * 320] = 1; }, "logo.png",
       "row 145"},
      {"main row 167 broken", [](Source&, Source& m, std::string&) { m.pixels[167 * 320 + 319] = 51; },
       "main.png", "row 167 is not all pixel value 52"},
      {"main rows 168 and 199 differ", [](Source&, Source& m, std::string&) { m.pixels[199 * 320 + 4] = 1; },
       "main.png", "rows 168 and 199 differ"},
      {"main drawn in the band", [](Source&, Source& m, std::string&) { m.pixels[180 * 320 + 100] = 7; },
       "main.png", "row 180"},
      {"a font grey that is no grey", [](Source&, Source& m, std::string&) { m.dac[3 * 98 + 2] = 17; },
       "main.png", "palette entry 98"},
      {"scroll text without its end mark",
       [](Source&, Source&, std::string& t) { t = std::string(495, 'A') + "\r\n    \r\n"; }, "scrolltext.bin",
       "no end mark"},
      {"scroll text with a short tail", [](Source&, Source&, std::string& t) { t.pop_back(); },
       "scrolltext.bin", "CR, LF, four spaces"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so no change carries over into the next.
    Source logo = ValidLogo(), main = ValidMain();
    std::string text = kText;
    c.change(logo, main, text);
    ASSERT_TRUE(WriteSource((dir / "logo.png").string(), logo));
    ASSERT_TRUE(WriteSource((dir / "main.png").string(), main));
    // The stream is a temporary and closes at the end of this statement, so the text is on disk
    // before `picpack` runs.
    std::ofstream(dir / "scrolltext.bin", std::ios::binary) << text;
    // A header left by an earlier successful case would spoil the checks below on whether this run
    // wrote one.
    fs::remove(dir / "block.h");
    // Two pictures and the text go in, header and source file come out. Standard error goes to a
    // file because `std::system` returns only a status.
    std::string command = std::string(INTRO_BINARY_DIR) + "/picpack '" + (dir / "logo.png").string() + "' '" +
                          (dir / "main.png").string() + "' '" + (dir / "scrolltext.bin").string() + "' '" +
                          (dir / "block.h").string() + "' '" + (dir / "block.cpp").string() + "' 2>'" +
                          (dir / "err").string() + "'";
    int status = std::system(command.c_str());
    std::ifstream err_file(dir / "err");
    std::string err((std::istreambuf_iterator<char>(err_file)), std::istreambuf_iterator<char>());
    if (*c.message == 0) {
      EXPECT_EQ(status, 0) << err;
      EXPECT_TRUE(fs::exists(dir / "block.h"));
    } else {
      EXPECT_NE(status, 0);
      // The message must begin its complaint with the full path of the offending file and a colon,
      // so blaming the wrong source fails.
      EXPECT_NE(err.find((dir / c.file).string() + ": "), std::string::npos) << err;
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
      EXPECT_FALSE(fs::exists(dir / "block.h")) << "nothing is written for a bad source";
    }
  }
  // A failed `ASSERT_TRUE` above returns from the test before this, leaving the directory in
  // place.
  fs::remove_all(dir);
}

}  // namespace
