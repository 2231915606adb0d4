// A board's own intro made end to end: a content folder written here (a
// true-colour picture and a logo with alpha drawn here, a text with
// characters only an outline font gives, a ProTracker module, credits and a
// speed row), built with scripts/make-intro.sh, run headless; its frames
// show the text and the pictures' colours, and its audio the module's notes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "../tools/fontpack/glyph_sheet.h"
#include "content_fixture.h"

namespace {

namespace fs = content::fs;

constexpr uint8_t kRed[3] = {200, 40, 40}, kBlue[3] = {40, 60, 200}, kGreen[3] = {40, 200, 60};

bool Near(const uint8_t* pixel, const uint8_t* colour, int tolerance = 12) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(int(pixel[c]) - int(colour[c])) > tolerance) return false;
  return true;
}

void WriteFolder(const fs::path& dir) {
  // The main picture: red on the left, blue on the right, a grey ramp between; 640 x 480 square pixels.
  std::vector<uint8_t> main(size_t(640) * 480 * 4, 255);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      uint8_t* p = &main[(size_t(y) * 640 + x) * 4];
      const uint8_t* c = x < 280 ? kRed : x >= 360 ? kBlue : nullptr;
      for (int k = 0; k < 3; ++k) p[k] = c ? c[k] : uint8_t((x - 280) * 3);
    }
  ASSERT_TRUE(content::WriteRgba(dir / "pictures/main.png", 640, 480, main));
  // The logo: a green bar on a transparent ground.
  std::vector<uint8_t> logo(size_t(400) * 120 * 4, 0);
  for (int y = 30; y < 90; ++y)
    for (int x = 50; x < 350; ++x) {
      uint8_t* p = &logo[(size_t(y) * 400 + x) * 4];
      std::copy(kGreen, kGreen + 3, p);
      p[3] = 255;
    }
  ASSERT_TRUE(content::WriteRgba(dir / "pictures/logo.png", 400, 120, logo));
  fs::remove(dir / "scroll/font.png");
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", dir / "scroll/font.ttf");
  content::WriteText(dir / "scroll/font.chars", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:/@\n");
  content::WriteText(dir / "scroll/scrolltext.txt",
                     "# Night Owl\n|   Night Owl BBS  -  2:240/5512  -  sysop@night.owl   |\n");
  content::WriteText(
      dir / "setup/credits.txt",
      "coding: Moth\nmusic: Lantern\nsound routines: Owl\nlogo graphics: Quill\nmain graphics: Ember\n");
  content::WriteText(dir / "setup/speed-row.txt", "4\n");
  content::WriteModule(dir / "music/music.mod", content::TwoNoteModule());
}

// Where a glyph of the sheet shows whole in the band (rows 170..197) of a
// frame: its lit pixels exactly where the frame is not black.
bool ShowsGlyph(const std::vector<uint8_t>& frame, const sheet::Sheet& s, int glyph) {
  sheet::Cell cell = sheet::CellOf(s.layout, glyph);
  int width = s.layout[size_t(glyph)].width;
  for (int x0 = 0; x0 + width <= 320; ++x0) {
    bool all = true;
    for (int y = 0; y < 28 && all; ++y)
      for (int x = 0; x < width && all; ++x) {
        const uint8_t* p = &frame[(size_t(170 + y) * 320 + x0 + x) * 3];
        bool lit = p[0] || p[1] || p[2];
        all = lit == (s.at(cell.x + x, cell.y + y) != 0);
      }
    if (all) return true;
  }
  return false;
}

// The power of one frequency in a stretch of mono samples (Goertzel).
double Power(const std::vector<double>& samples, size_t first, size_t count, double frequency, double rate) {
  double w = 2 * M_PI * frequency / rate, c = 2 * std::cos(w), s1 = 0, s2 = 0;
  for (size_t i = first; i < first + count; ++i) {
    double s0 = samples[i] + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

TEST(MadeIntro, AFolderBuiltWithOneCommandShowsItsTextPicturesAndPlaysItsModule) {
  fs::path dir = content::ScratchDir("made-intro");
  fs::path board = dir / "board", record = dir / "record";
  std::string script = std::string(INTRO_SOURCE_DIR) + "/scripts/make-intro.sh";
  ASSERT_EQ(content::Shell("'" + script + "' --init '" + board.string() + "'").status, 0);
  std::set<std::string> pictures;
  for (const auto& entry : fs::directory_iterator(board / "pictures"))
    pictures.insert(entry.path().filename());
  EXPECT_EQ(pictures, (std::set<std::string>{"logo.png", "main.png"}))
      << "the starter holds only what its build reads";
  WriteFolder(board);
  content::Run built = content::Shell("'" + script + "' '" + board.string() + "'");
  ASSERT_EQ(built.status, 0) << built.errors;
  std::vector<uint8_t> intro = content::ReadBytes(board / "out/bbsintro");
  ASSERT_FALSE(intro.empty());
  EXPECT_EQ(intro.back(), 4) << "the shipped settings byte is the folder's speed row";
  EXPECT_TRUE(fs::exists(board / "out/main.png") && fs::exists(board / "out/logo.png") &&
              fs::exists(board / "out/font.png"));

  content::Run ran = content::Shell("INTRO_DISPLAY=headless INTRO_KEYS='0.5:Enter 24:Space' INTRO_RECORD='" +
                                    record.string() + "' '" + (board / "out/bbsintro").string() + "'");
  ASSERT_EQ(ran.status, 0) << ran.errors;

  sheet::Sheet s = sheet::ReadSheet((board / "out/font.png").string(),
                                    sheet::ReadCharacters((board / "scroll/font.chars").string()));
  std::vector<int> wanted;  // the colon, the slash and the at sign: our own font has none of them
  for (int g = 0; g < int(s.layout.size()); ++g)
    if (s.layout[size_t(g)].code == ':' || s.layout[size_t(g)].code == '/' || s.layout[size_t(g)].code == '@')
      wanted.push_back(g);
  ASSERT_EQ(wanted.size(), 3u);
  std::vector<bool> shown(wanted.size(), false);
  bool logo = false, red = false, blue = false;
  for (int n = 0;; n += 2) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", n);
    if (!fs::exists(record / name)) break;
    int width = 0, height = 0;
    std::vector<uint8_t> frame = content::ReadRgb(record / name, width, height);
    if (width != 320) continue;
    logo |= Near(&frame[(size_t(99) * 320 + 160) * 3], kGreen);
    red |= Near(&frame[(size_t(60) * 320 + 70) * 3], kRed);
    blue |= Near(&frame[(size_t(60) * 320 + 250) * 3], kBlue);
    for (size_t i = 0; i < wanted.size(); ++i)
      if (!shown[i]) shown[i] = ShowsGlyph(frame, s, wanted[i]);
  }
  EXPECT_TRUE(logo) << "the logo's green";
  EXPECT_TRUE(red && blue) << "the main picture's red and blue";
  for (size_t i = 0; i < wanted.size(); ++i)
    EXPECT_TRUE(shown[i]) << "'" << char(s.layout[size_t(wanted[i])].code) << "'";

  // audio.wav: 16-bit stereo from the Sound Blaster 16 at the folder's 16,000 Hz.
  std::vector<uint8_t> wav = content::ReadBytes(record / "audio.wav");
  ASSERT_GT(wav.size(), 44u);
  double rate = wav[24] | wav[25] << 8 | wav[26] << 16;
  ASSERT_EQ(rate, 16000);
  std::vector<double> mono;
  for (size_t i = 44; i + 3 < wav.size(); i += 4) mono.push_back(int16_t(wav[i] | wav[i + 1] << 8));
  // The kit plays period p at 8,287 x 428 / p bytes a second; the sample is 32 bytes a cycle.
  const double a2 = 8287.0 * 428 / 254 / 32, e3 = 8287.0 * 428 / 170 / 32;
  bool heard_a = false, heard_e = false;
  for (size_t at = 0; at + 4000 < mono.size(); at += 2000) {
    double pa = Power(mono, at, 4000, a2, rate), pe = Power(mono, at, 4000, e3, rate);
    heard_a |= pa > 50 * pe && pa > 1e9;
    heard_e |= pe > 50 * pa && pe > 1e9;
  }
  EXPECT_TRUE(heard_a) << "A-2, " << a2 << " Hz";
  EXPECT_TRUE(heard_e) << "E-3, " << e3 << " Hz";
  if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
