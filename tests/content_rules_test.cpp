// Every rule of a made intro's content, broken once each: the tool refuses
// the file with a message that names it and the rule (and the row, entry,
// line or column where one applies).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content_fixture.h"
#include "lib/picture/palette_png.h"
#include "outline_font.h"

namespace {

using content::fs::path;

// Our own main picture or logo with one change.
std::string SpoiltPicture(const path& dir, const std::string& name, const std::string& as,
                          void (*spoil)(palette_png::Image&)) {
  // The image is changed after it is decoded and before it is written again, so the result is
  // still a well-formed PNG with one value altered. That lets it get past the checks on the file
  // format and reach the rule about pixels or palette that the case is for.
  palette_png::Image image = palette_png::Read(std::string(INTRO_SOURCE_DIR) + "/content/pictures/" + name,
                                               [](const palette_png::Image&) { return std::string(); });
  spoil(image);
  // A PNG palette has at most 256 entries, so the copy fits. Where the picture has fewer, the
  // value-initialised array leaves the remaining entries black.
  std::array<png_color, 256> plte{};
  std::copy(image.palette.begin(), image.palette.end(), plte.begin());
  std::string out = (dir / as).string();
  palette_png::Write(out, image.width, image.height, image.pixels, plte);
  return out;
}

// Block letters with the outline of `code` taken away.
std::string FontWithout(const path& dir, char code) {
  // The glyph stays in the list and loses only its boxes, so the font still has the character but
  // with an empty outline. This is a different situation from a character the font doesn't have at
  // all. A code that no glyph carries would leave the font whole.
  std::vector<outline_font::Glyph> glyphs = outline_font::BlockLetters();
  for (outline_font::Glyph& g : glyphs)
    if (g.code == code) g.boxes.clear();
  // The bracket is spelt out in the file name, while a letter is used as it is: 'H' gives
  // empty-H.ttf and '[' gives empty-bracket.ttf.
  std::string out =
      (dir / (std::string("empty-") + (code == '[' ? "bracket" : std::string(1, code)) + ".ttf")).string();
  std::vector<uint8_t> bytes = outline_font::Write(glyphs);
  // The string is built from a pair of iterators, so zero bytes in the font don't end it early,
  // and WriteText opens the file in binary mode.
  content::WriteText(out, std::string(bytes.begin(), bytes.end()));
  return out;
}

// The spoilt input files are made first, then a table pairs each with a command line, and one loop
// at the end runs them all. The commands run real tools through the shell, so every file must be
// on disk before the loop starts.
TEST(ContentRules, EachBrokenRuleIsRefusedNamingTheFileAndThePlace) {
  path dir = content::ScratchDir("content-rules");
  const std::string own_main = std::string(INTRO_SOURCE_DIR) + "/content/pictures/main.png";
  // Writes a file into the scratch folder and returns its path, so a case can create its input in
  // the middle of its command. The names must differ from each other, because a second use of a
  // name would overwrite the first file before any tool has run.
  auto text = [&dir](const std::string& name, const std::string& body) {
    content::WriteText(dir / name, body);
    return (dir / name).string();
  };
  const std::string chars = text("font.chars", "ABC:/\n");
  const std::string bad_chars = text("bad.chars", "AB\xC3\xA9\n");
  const std::string accent = text("accent.txt", "# a comment\nNIGHT \xC3\xA9 OWL\n");
  // The colon is the 14th character. The lower-case letters before it must not be reported,
  // although the font's list has capitals only.
  const std::string colon = text("colon.txt", "call 555-0199: v.34\n");
  // The file is 17,001 bytes long with its newline, but the message is expected to say 17000, so
  // the final line end isn't counted.
  const std::string huge = text("huge.txt", std::string(17000, 'A') + "\n");
  const std::string empty = text("empty.txt", "# nothing\n\n");
  const std::string long_credit = text(
      "long.txt", "coding: A\nmusic: B\nsound routines: Tinfoil Owls\nlogo graphics: C\nmain graphics: D\n");
  const std::string odd_credit = text("odd.txt", "coding: A\ngreetings: B\n");
  std::vector<uint8_t> screen_bytes =
      content::ReadBytes(std::string(INTRO_SOURCE_DIR) + "/content/setup/screen.txt");
  std::string screen(screen_bytes.begin(), screen_bytes.end());
  // The new name is four characters longer, which pushes the credit past its last column. The
  // colour row below must grow by the same four cells, from 777 to 7777777, to stay in step with
  // the text. Only 17 characters are replaced there: the newline in the search text ties the match
  // to a line's end and is kept. If either text is no longer in the screen file, find returns npos
  // and replace throws.
  screen.replace(screen.find("Tin Owl"), 7, "Tinfoil Owl");
  screen.replace(screen.find("666666666.777.777\n"), 17, "666666666.7777777.777");  // its cells' colours
  const std::string wide_screen = text("screen.txt", screen);
  const std::string not_png = text("picture.png", "no picture at all");
  const std::string svg = text("drawing.png",
                               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"320\" height=\"200\">"
                               "<rect width=\"320\" height=\"200\" fill=\"red\"/></svg>\n");
  // Filling with 255 first makes every pixel opaque; the loop then varies only the red byte.
  std::vector<uint8_t> sky(size_t(64) * 48 * 4, 255);
  for (size_t i = 0; i < sky.size(); i += 4) sky[i] = uint8_t(i * 7);
  ASSERT_TRUE(content::WriteRgba(dir / "sky.png", 64, 48, sky));
  std::vector<uint8_t> sky_bytes = content::ReadBytes(dir / "sky.png");
  // Sixty bytes hold the 8-byte signature and the whole 25-byte header chunk, so the file passes
  // as a PNG at first and the cut falls in a later chunk.
  const std::string cut_png = text("cut.png", std::string(sky_bytes.begin(), sky_bytes.begin() + 60));
  // C1 81 would decode to 41h, the letter A, which must be written as one byte. The two strings
  // after it are ED A0 80, which would be the surrogate U+D800, and F4 90 80 80, which would be
  // U+110000, one past the last code point.
  const std::string overlong = text("overlong.txt", "AB\xC1\x81\n");
  const std::string surrogate = text("surrogate.txt", "A\xED\xA0\x80\n");
  const std::string beyond = text("beyond.txt", "# past U+10FFFF\nAB\xF4\x90\x80\x80\n");
  const std::string font_chars = text("block.chars", "HAJ[](|,@-");
  const std::string empty_h = FontWithout(dir, 'H'), empty_bracket = FontWithout(dir, '['),
                    empty_j = FontWithout(dir, 'J');
  protracker::Module module = content::TwoNoteModule();
  std::vector<uint8_t> bytes = protracker::Write(module);
  // A ProTracker file has its four-byte tag at offset 1080, after the title, 31 sample headers and
  // the order table.
  std::copy_n("XM!X", 4, bytes.begin() + 1080);
  content::WriteText(dir / "tag.mod", std::string(bytes.begin(), bytes.end()));
  bytes = protracker::Write(module);
  // The header ends at byte 1084 and the single four-channel pattern takes 1,024 bytes more, so a
  // cut at 1,500 falls inside the pattern.
  content::WriteText(dir / "short.mod", std::string(bytes.begin(), bytes.begin() + 1500));
  const std::string bad_tag = (dir / "tag.mod").string(), cut = (dir / "short.mod").string();
  // Two loop ends on one channel that take each other's count repeat rows 0..2 for ever.
  protracker::Module endless = module;
  // E60 marks row 0 as the loop's start and each E61 asks for one repeat. Row 1 sets the count to
  // 1 and jumps back; the second time it lowers it to 0 and goes on. Row 2 then finds 0, sets it
  // to 1 and jumps back, row 1 uses that up, and so on without end.
  endless.at(0, 0, 1) = {0, 0, 0xE, 0x60};
  endless.at(0, 1, 1) = {0, 0, 0xE, 0x61};
  endless.at(0, 2, 1) = {0, 0, 0xE, 0x61};
  content::WriteModule(dir / "endless.mod", endless);
  const std::string endless_loops = (dir / "endless.mod").string();
  // Column 5 of row 167, the first row of the scroller's band, where every pixel must be 52.
  const std::string band_broken =
      SpoiltPicture(dir, "main.png", "band.png", [](palette_png::Image& p) { p.pixels[167 * 320 + 5] = 7; });
  const std::string grey_broken =
      SpoiltPicture(dir, "main.png", "grey.png", [](palette_png::Image& p) { p.palette[10].red = 0; });
  const std::string logo_broken =
      SpoiltPicture(dir, "logo.png", "logo.png", [](palette_png::Image& p) { p.pixels[20 * 320 + 9] = 3; });
  std::vector<uint8_t> screen_logo(size_t(320) * 200 * 4, 0);
  // Starts at 3 to set only the alpha bytes, which makes the picture opaque black.
  for (size_t i = 3; i < screen_logo.size(); i += 4) screen_logo[i] = 255;
  screen_logo[(size_t(10) * 320 + 4) * 4] = 255;  // a red pixel in row 10
  ASSERT_TRUE(content::WriteRgba(dir / "screen-logo.png", 320, 200, screen_logo));
  const std::string screen_logo_file = (dir / "screen-logo.png").string();
  const std::string out = (dir / "out").string();

  // The file field is the text by which the message must name the input, and the entries of says
  // are separate pieces of that message, so parts that may vary, such as a byte offset, can be
  // left out between them.
  struct Case {
    const char* rule;
    std::string command, file;
    std::vector<std::string> says;
  };
  // Where a message counts characters, the blank is included: "ABC:/" makes 6, and the 43
  // characters of the kit's own font make the sheet's 44 cells. In several.txt the comma occurs
  // three times but is reported only at its first place.
  const Case cases[] = {
      {"text: a character the font lacks",
       content::Tool("textpack") + " '" + accent + "' " + out,
       accent,
       {"the scroll font has no glyph for U+00E9 (line 2, column 7)",
        "without scroll/font.chars the font draws only our own characters, "
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890.!?[]-+ and the blank"}},
      {"text: a colon our own font lacks",
       content::Tool("textpack") + " '" + colon + "' " + out,
       colon,
       {"no glyph for ':' (line 1, column 14)", "list your font's characters in scroll/font.chars"}},
      {"text: every character the font lacks, each at its first place, in one message",
       content::Tool("textpack") + " '" + text("several.txt", "A,B;C,\n# x\nD: E,\n") + "' " + out,
       (dir / "several.txt").string(),
       {"no glyph for ',' (line 1, column 2), ';' (line 1, column 4) and ':' (line 3, column 2); without"}},
      {"text: a colon a folder's font has, an at sign it lacks",
       content::Tool("textpack") + " '" + text("slash.txt", "AB: C@") + "' " + out + " --characters '" +
           chars + "'",
       (dir / "slash.txt").string(),
       {"no glyph for '@' (line 1, column 6); " + chars + " lists ABC:/ and the blank: add them there"}},
      {"text: longer than the scroller takes",
       content::Tool("textpack") + " '" + huge + "' " + out,
       huge,
       {"17000 bytes long", "at most 16,384"}},
      {"text: an overlong form",
       content::Tool("textpack") + " '" + overlong + "' " + out,
       overlong,
       {":1: column 3: not UTF-8"}},
      {"text: a surrogate",
       content::Tool("textpack") + " '" + surrogate + "' " + out,
       surrogate,
       {":1: column 2: not UTF-8"}},
      {"text: a value past U+10FFFF",
       content::Tool("textpack") + " '" + beyond + "' " + out,
       beyond,
       {":2: column 3: not UTF-8"}},
      {"text: nothing to scroll",
       content::Tool("textpack") + " '" + empty + "' " + out,
       empty,
       {"holds no text"}},
      {"font: a character beyond ASCII",
       content::Tool("scrollfont") + " /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf " + out + " '" +
           bad_chars + "'",
       bad_chars,
       {":1: column 3: only printable ASCII"}},
      {"font: a sheet with other cells than its characters",
       content::Tool("fontpack") + " " + INTRO_SOURCE_DIR + "/content/scroll/font.png " + out + " " + out +
           ".h '" + chars + "'",
       "content/scroll/font.png",
       {"shows 44 glyph cells, but 6 characters"}},
      {"font: no outline font",
       content::Tool("scrollfont") + " '" + not_png + "' " + out,
       not_png,
       {"not an outline font"}},
      {"picture: the band's top row",
       content::Tool("picprep") + " main '" + band_broken + "' " + out + " --band " + own_main,
       band_broken,
       {"row 167 is not all pixel value 52"}},
      {"font: an empty capital H, which sets the glyphs' size",
       content::Tool("scrollfont") + " '" + empty_h + "' " + out + " '" + font_chars + "'",
       empty_h,
       {"the outline of the capital H is empty"}},
      {"font: an empty bracket, which is measured",
       content::Tool("scrollfont") + " '" + empty_bracket + "' " + out + " '" + font_chars + "'",
       empty_bracket,
       {"the outline of '[' is empty"}},
      {"font: an empty J, which is measured",
       content::Tool("scrollfont") + " '" + empty_j + "' " + out + " '" + font_chars + "'",
       empty_j,
       {"the outline of 'J' is empty"}},
      {"picture: a font grey",
       content::Tool("picprep") + " main '" + grey_broken + "' " + out + " --band " + own_main,
       grey_broken,
       {"palette entry 10 is (0, 45, 45); it must be the grey 45"}},
      {"picture: no picture",
       content::Tool("picprep") + " main '" + not_png + "' " + out + " --band " + own_main,
       not_png,
       {"is not a PNG file"}},
      {"picture: a drawing named .png, for no other reader than the PNG one",
       content::Tool("picprep") + " logo '" + svg + "' " + out,
       svg,
       {"is not a PNG file (it does not start with the PNG signature)"}},
      {"picture: a PNG cut short",
       content::Tool("picprep") + " logo '" + cut_png + "' " + out,
       cut_png,
       {"is a damaged PNG file (its chunk at byte ", "runs past the file's end"}},
      {"logo: a pixel outside its rows",
       content::Tool("picprep") + " logo '" + logo_broken + "' " + out,
       logo_broken,
       {"row 20 is not all pixel value 0"}},
      {"logo: a logo of screen pixels drawn outside its rows",
       content::Tool("picprep") + " logo '" + screen_logo_file + "' " + out,
       screen_logo_file,
       {"row 10 is not black; a 320 x 200 logo draws in rows 53..144 only"}},
      {"module: another tracker's tag",
       content::Tool("modconvert") + " '" + bad_tag + "' " + out,
       bad_tag,
       {"the tag \"XM!X\"", "none of M.K., M!K!, FLT4"}},
      {"module: cut short",
       content::Tool("modconvert") + " '" + cut + "' " + out,
       cut,
       {"ends inside its patterns"}},
      {"module: pattern loops that never end",
       content::Tool("modconvert") + " '" + endless_loops + "' " + out,
       endless_loops,
       {"the song plays out into more than 255 patterns before it repeats"}},
      {"module: neither ours nor ProTracker's",
       content::Tool("modrender") + " '" + not_png + "' " + out,
       not_png,
       {"is no module of the kit, and as a ProTracker module it is too short"}},
      {"credits: a credit past its columns",
       content::Tool("setuppack") + " " + INTRO_SOURCE_DIR + "/content/setup/screen.txt " + out + " '" +
           long_credit + "'",
       long_credit,
       {"the sound routines credit is 12 characters long; its columns 70-79 take 10"}},
      {"credits: a screen whose credit reaches column 80",
       content::Tool("setuppack") + " '" + wide_screen + "' " + out,
       wide_screen,
       {"line 22, column 80: the sound routines credit, columns 70-79 runs past column 79"}},
      {"credits: an unknown credit",
       content::Tool("setuppack") + " " + INTRO_SOURCE_DIR + "/content/setup/screen.txt " + out + " '" +
           odd_credit + "'",
       odd_credit,
       {"line 2: a credit line reads \"NAME: TEXT\""}},
      {"settings: a speed row beyond 7",
       content::Tool("appendblock") + " --settings 8 " + out + " " + out + ".h",
       "",
       {"a mixing speed row, 1 to 7, not \"8\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    content::Run run = content::Shell(c.command);
    // The status is what std::system returned, so a crash would also be non-zero. The checks on
    // the message below are what tell a proper refusal from that.
    EXPECT_NE(run.status, 0);
    // Refused with nothing left behind that a sanitizer reports (a leak on the way out).
    EXPECT_EQ(run.errors.find("Sanitizer"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(c.file), std::string::npos) << "names the file: " << run.errors;
    for (const std::string& part : c.says) EXPECT_NE(run.errors.find(part), std::string::npos) << run.errors;
  }
  content::fs::remove_all(dir);
}

// A finished picture passes unchanged; a true-colour one comes out indexed
// with the scroller's rows and greys kept and its colours on the DAC's steps.
TEST(Picprep, TakesAFinishedPictureUnchangedAndMakesOneThatKeepsTheRules) {
  path dir = content::ScratchDir("picprep");
  const std::string own = std::string(INTRO_SOURCE_DIR) + "/content/pictures/main.png";
  const std::string copy = (dir / "copy.png").string(), made = (dir / "made.png").string();
  // The finished picture serves both as the input and as the source of the band.
  ASSERT_EQ(content::Shell(content::Tool("picprep") + " main " + own + " " + copy + " --band " + own).status,
            0);
  EXPECT_EQ(content::ReadBytes(copy), content::ReadBytes(own));

  // Red rises from 0 to 255 down the rows and green from 100 to 200 across the columns, while blue
  // and alpha stay at 255. Each corner therefore has its own colour, which shows whether the
  // picture was placed and scaled correctly.
  std::vector<uint8_t> sky(size_t(400) * 300 * 4, 255);
  for (size_t i = 0; i < sky.size(); i += 4) {
    size_t y = i / 4 / 400;
    sky[i] = uint8_t(y * 255 / 299);
    sky[i + 1] = uint8_t(100 + (i / 4 % 400) * 100 / 399);
  }
  ASSERT_TRUE(content::WriteRgba(dir / "sky.png", 400, 300, sky));
  content::Run run = content::Shell(content::Tool("picprep") + " main '" + (dir / "sky.png").string() + "' " +
                                    made + " --band " + own);
  ASSERT_EQ(run.status, 0) << run.errors;
  auto any = [](const palette_png::Image&) { return std::string(); };
  palette_png::Image ours = palette_png::Read(own, any), result = palette_png::Read(made, any);
  // Stops the test here if the palette is short, since the entries below are indexed without a
  // check.
  ASSERT_EQ(result.palette.size(), 256u);
  // Everything from row 167 to the bottom must have the same pixel values as the kit's own
  // picture.
  EXPECT_TRUE(
      std::equal(ours.pixels.begin() + 167 * 320, ours.pixels.end(), result.pixels.begin() + 167 * 320));
  for (int e : {0, 10, 12, 42, 45, 52, 98, 106}) {
    EXPECT_EQ(result.palette[size_t(e)].red, ours.palette[size_t(e)].red) << e;
    EXPECT_EQ(result.palette[size_t(e)].blue, ours.palette[size_t(e)].blue) << e;
  }
  for (const png_color& c : result.palette) EXPECT_GE(palette_png::DacValueOf(c.green), 0);
  // The sky's 4:3 fills the screen: its top left is dark, its bottom right bright.
  const png_color& top = result.palette[result.pixels[5 * 320 + 5]];
  const png_color& bottom = result.palette[result.pixels[160 * 320 + 310]];
  // Scaled from 300 rows to 200, row 5 comes from about source row 7, where red is 5. Row 160
  // comes from row 240, where red is 204, and column 310 from about column 387, where green is
  // 196. The limits leave room for the reduction to a palette, and row 160 is still above the
  // band.
  EXPECT_LT(top.red, 40);
  EXPECT_GT(bottom.red, 180);
  EXPECT_GT(bottom.green, 170);
  content::fs::remove_all(dir);
}

}  // namespace
