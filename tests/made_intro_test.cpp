// A board's own intro made end to end: a content folder written here (a
// true-colour picture and a logo with alpha drawn here, a text with
// characters only an outline font gives, a ProTracker module, credits, a
// speed row and the board's name and address), built with
// scripts/make-intro.sh for the desktop, the page and DOS, run headless; its
// frames show the text and the pictures' colours, and its audio the
// module's notes; the page carries the board's name and link, the DOS
// executable the same appended block. A folder with a Scream Tracker 3
// module instead, built for the desktop and heard, and one with a FastTracker
// 2 module. And a folder that breaks a rule: the tool's own message, without
// the build tool's lines.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "content_fixture.h"
#include "lib/font/glyph_sheet.h"
#include "s3m_writer.h"
#include "xm_fixture.h"
#include "xm_writer.h"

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
  content::WriteText(dir / "board.txt", "# the board\nNight Owl BBS\ntelnet://bbs.night.owl:2323\n");
}

std::string ReadText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

const std::string kScript = std::string(INTRO_SOURCE_DIR) + "/scripts/make-intro.sh";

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

// audio.wav, 16-bit stereo from the Sound Blaster 16 at the folder's 16,000
// Hz, holds each of two tones alone somewhere, 50 times stronger than the other.
void ExpectHeardAlone(const fs::path& path, double first, double second) {
  std::vector<uint8_t> wav = content::ReadBytes(path);
  ASSERT_GT(wav.size(), 44u);
  double rate = wav[24] | wav[25] << 8 | wav[26] << 16;
  ASSERT_EQ(rate, 16000);
  std::vector<double> mono;
  for (size_t i = 44; i + 3 < wav.size(); i += 4) mono.push_back(int16_t(wav[i] | wav[i + 1] << 8));
  bool heard_first = false, heard_second = false;
  for (size_t at = 0; at + 4000 < mono.size(); at += 2000) {
    double p1 = Power(mono, at, 4000, first, rate), p2 = Power(mono, at, 4000, second, rate);
    heard_first |= p1 > 50 * p2 && p1 > 1e9;
    heard_second |= p2 > 50 * p1 && p2 > 1e9;
  }
  EXPECT_TRUE(heard_first) << first << " Hz";
  EXPECT_TRUE(heard_second) << second << " Hz";
}

TEST(MadeIntro, AFolderBuiltWithOneCommandShowsItsTextPicturesAndPlaysItsModule) {
  fs::path dir = content::ScratchDir("made-intro");
  fs::path board = dir / "board", record = dir / "record";
  const std::string& script = kScript;
  ASSERT_EQ(content::Shell("'" + script + "' --init '" + board.string() + "'").status, 0);
  std::set<std::string> pictures;
  for (const auto& entry : fs::directory_iterator(board / "pictures"))
    pictures.insert(entry.path().filename());
  EXPECT_EQ(pictures, (std::set<std::string>{"logo.png", "main.png"}))
      << "the starter holds only what its build reads";
  WriteFolder(board);
  const fs::path said = dir / "said.txt";
  content::Run built = content::Shell("'" + script + "' '" + board.string() + "'", said.string());
  ASSERT_EQ(built.status, 0) << built.errors;
  std::vector<uint8_t> intro = content::ReadBytes(board / "out/bbsintro");
  ASSERT_FALSE(intro.empty());
  EXPECT_EQ(intro.back(), 4) << "the shipped settings byte is the folder's speed row";
  EXPECT_TRUE(fs::exists(board / "out/main.png") && fs::exists(board / "out/logo.png") &&
              fs::exists(board / "out/font.png"));

  // Every default target, one line each with its time, and the tools' notes.
  const std::string lines = ReadText(said);
  for (const char* target : {"desktop", "page", "dos"})
    EXPECT_TRUE(std::regex_search(
        lines, std::regex(std::string("\nmake-intro: ") + target + " +[^\n]*\\([0-9]+\\.[0-9] s\\)\n")))
        << target << ":\n"
        << lines;
  EXPECT_NE(lines.find("music.mod: 4 channels"), std::string::npos) << "the converter's note: " << lines;
  EXPECT_NE(ReadText(board / "out/notes.txt").find("music.mod: 4 channels"), std::string::npos);
  // The page: titled and linked as the board, in both routes.
  for (const char* page : {"out/bbsintro.html", "out/web/index.html"}) {
    const std::string html = ReadText(board / page);
    EXPECT_NE(html.find("<title>Night Owl BBS</title>"), std::string::npos) << page;
    EXPECT_NE(html.find("<a id=\"about\" href=\"telnet://bbs.night.owl:2323\">Night Owl BBS</a>"),
              std::string::npos)
        << page;
    EXPECT_EQ(html.find("About BBSINTRO"), std::string::npos) << page;
  }
  EXPECT_TRUE(fs::exists(board / "out/web/bbsintro.wasm") && fs::exists(board / "out/web/worker.js"));
  // DOS: an MZ executable with the same appended block behind it.
  std::vector<uint8_t> exe = content::ReadBytes(board / "out/BBSINTRO.EXE");
  std::vector<uint8_t> block = content::ReadBytes(board / "out/build/generated/appended.bin");
  ASSERT_GT(exe.size(), block.size());
  EXPECT_TRUE(exe[0] == 'M' && exe[1] == 'Z');
  EXPECT_TRUE(std::equal(block.begin(), block.end(), exe.end() - std::ptrdiff_t(block.size())))
      << "the module and the settings byte behind the DOS image";

  // A rebuild that runs no tool shows their notes again.
  content::Run again = content::Shell("'" + script + "' --desktop '" + board.string() + "'", said.string());
  ASSERT_EQ(again.status, 0) << again.errors;
  EXPECT_NE(ReadText(said).find("music.mod: 4 channels"), std::string::npos) << ReadText(said);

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

  // The kit plays period p at 8,287 x 428 / p bytes a second; the sample is 32 bytes a cycle.
  ExpectHeardAlone(record / "audio.wav", 8287.0 * 428 / 254 / 32, 8287.0 * 428 / 170 / 32);
  if (!HasFailure()) fs::remove_all(dir);
}

// A Scream Tracker 3 module in the folder, played by the intro built from it.
TEST(MadeIntro, AFolderWithAScreamTracker3ModulePlaysIt) {
  fs::path dir = content::ScratchDir("made-intro-s3m");
  fs::path board = dir / "board", record = dir / "record";
  ASSERT_EQ(content::Shell("'" + kScript + "' --init '" + board.string() + "'").status, 0);
  content::WriteText(board / "setup/speed-row.txt", "4\n");
  // Instrument 1 a looping 32-byte sine cycle at a C4 speed of 8,363 Hz: A-4 on row 0, E-5 on row 32.
  s3m_writer::File f;
  s3m_writer::Enable(f, 4);
  f.samples.push_back(s3m_writer::LoopingSine());
  f.orders = {0};
  f.AddPattern();
  f.at(0, 0, 0) = {0x49, 1, s3m::kNoVolume, 0, 0};
  f.at(0, 32, 0) = {0x54, 1, s3m::kNoVolume, 0, 0};
  std::vector<uint8_t> bytes = s3m_writer::Write(f);
  std::ofstream(board / "music/music.s3m", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  const fs::path said = dir / "said.txt";
  content::Run built = content::Shell("'" + kScript + "' --desktop '" + board.string() + "'", said.string());
  ASSERT_EQ(built.status, 0) << built.errors;
  EXPECT_NE(ReadText(said).find("music.s3m: 4 channels"), std::string::npos) << ReadText(said);
  content::Run ran = content::Shell("INTRO_DISPLAY=headless INTRO_KEYS='0.5:Enter 12:Space' INTRO_RECORD='" +
                                    record.string() + "' '" + (board / "out/bbsintro").string() + "'");
  ASSERT_EQ(ran.status, 0) << ran.errors;
  // A-4 and E-5 play as our periods 254 and 170 at the C4 speed.
  ExpectHeardAlone(record / "audio.wav", 8363.0 * 428 / 254 / 32, 8363.0 * 428 / 170 / 32);
  if (!HasFailure()) fs::remove_all(dir);
}

TEST(MadeIntro, AFolderWithAFastTrackerModulePlaysItsNotes) {
  fs::path dir = content::ScratchDir("made-intro-xm");
  fs::path board = dir / "board", record = dir / "record";
  ASSERT_EQ(content::Shell("'" + kScript + "' --init '" + board.string() + "'").status, 0);
  // A-3 and E-4 (the kit's notes 57 and 64) on a 32-point sine, C-4 at 8,363 Hz.
  xm::Module m = xmfixture::SmallModule(1, 4);
  m.instruments[0].samples[0].volume = 64;
  xmfixture::At(m, 0, 0, 0) = {46, 1, 0, 0, 0};
  xmfixture::At(m, 0, 32, 0) = {53, 1, 0, 0, 0};
  std::vector<uint8_t> bytes = xmwrite::Write(m);
  std::ofstream(board / "music/music.xm", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  content::WriteText(board / "setup/speed-row.txt", "4\n");
  const fs::path said = dir / "said.txt";
  content::Run built = content::Shell("'" + kScript + "' --desktop '" + board.string() + "'", said.string());
  ASSERT_EQ(built.status, 0) << built.errors;
  EXPECT_NE(ReadText(said).find("music.xm: 4 channels"), std::string::npos) << ReadText(said);
  content::Run ran = content::Shell("INTRO_DISPLAY=headless INTRO_KEYS='0.5:Enter 14:Space' INTRO_RECORD='" +
                                    record.string() + "' '" + (board / "out/bbsintro").string() + "'");
  ASSERT_EQ(ran.status, 0) << ran.errors;
  // A-3 and E-4 play as our periods 508 and 339 at 8,363 Hz.
  ExpectHeardAlone(record / "audio.wav", 8363.0 * 428 / 508 / 32, 8363.0 * 428 / 339 / 32);
  if (!HasFailure()) fs::remove_all(dir);
}

// A folder that breaks a rule, or a way of calling the script that is
// wrong: the message that says why, as the last lines, without the build
// tool's own lines; the exit code.
TEST(MadeIntro, EachMistakeGivesItsOwnMessage) {
  fs::path dir = content::ScratchDir("made-intro-mistakes");
  fs::path board = dir / "board one";  // a blank in the name, which the hints must quote
  content::Run init =
      content::Shell("'" + kScript + "' --init '" + board.string() + "'", (dir / "init.txt").string());
  ASSERT_EQ(init.status, 0) << init.errors;
  // The hint is a command the shell reads back as the script and the folder.
  const std::string hint = ReadText(dir / "init.txt");
  std::string command = hint.substr(hint.find("run: ") + 5);
  command.erase(command.find_last_not_of('\n') + 1);
  content::Run words = content::Shell("set -- " + command + "; [ \"$2\" = '" + board.string() + "' ]");
  EXPECT_EQ(words.status, 0) << hint;
  content::Run help = content::Shell("'" + kScript + "' --help", (dir / "help.txt").string());
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(ReadText(dir / "help.txt").find("--deb"), std::string::npos);

  struct Case {
    const char* mistake;
    std::function<void(const fs::path&)> make;
    std::string arguments;
    int status;
    std::vector<std::string> last_lines;  // the end of standard error, in order
  };
  const Case cases[] = {
      {"an outline font without font.chars, and a text with characters ours lacks",
       [](const fs::path& b) {
         fs::remove(b / "scroll/font.png");
         fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", b / "scroll/font.ttf",
                       fs::copy_options::overwrite_existing);
         content::WriteText(b / "scroll/scrolltext.txt", "NIGHT OWL, 2:240/5512\n");
       },
       "--desktop",
       1,
       {"scrolltext.txt: the scroll font has no glyph for ',' (line 1, column 10), ':' (line 1, column 13) "
        "and "
        "'/' (line 1, column 17); without scroll/font.chars",
        "make-intro: the build stopped at textpack: checking and packing "}},
      {"the page and DOS, which need the content the desktop build checks (the text above still broken)",
       [](const fs::path&) {},
       "--page --dos",
       1,
       {"make-intro: the build stopped at textpack", "make-intro: page: not built",
        "make-intro: dos: not built"}},
      {"an address that is neither web nor telnet",
       [](const fs::path& b) { content::WriteText(b / "board.txt", "Night Owl\nftp://night.owl\n"); },
       "",
       1,
       {"board.txt: 'ftp://night.owl' is no web or telnet address"}},
      {"an option the script does not have",
       [](const fs::path&) {},
       "--amigaos",
       2,
       {"--amigaos is no option"}},
      {"two modules as the song",
       [](const fs::path& b) {
         content::WriteText(b / "board.txt", "Night Owl\n");
         content::WriteModule(b / "music/music.mod", content::TwoNoteModule());
         content::WriteModule(b / "music/music.s3m", content::TwoNoteModule());
       },
       "--desktop",
       1,
       {"/music/: holds music.mod music.s3m; it takes exactly one module as the song"}},
      {"a module of a kind the converter does not take",
       [](const fs::path& b) {
         fs::remove(b / "music/music.mod");
         fs::remove(b / "music/music.s3m");
         content::WriteText(b / "music/music.it", "IMPM");
       },
       "--desktop",
       1,
       {"music.it: no module the converter takes; the song is music/music.mod (ProTracker), "
        "music/music.s3m (Scream Tracker 3) or music/music.xm (FastTracker 2)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mistake);
    c.make(board);
    content::Run run = content::Shell("'" + kScript + "' " + c.arguments + " '" + board.string() + "'");
    EXPECT_EQ(WEXITSTATUS(run.status), c.status) << run.errors;
    for (const char* noise : {"ninja:", "FAILED:", "subcommand failed", "CMake Error"})
      EXPECT_EQ(run.errors.find(noise), std::string::npos) << noise << " in:\n" << run.errors;
    size_t at = 0;
    for (const std::string& line : c.last_lines) {
      at = run.errors.find(line, at);
      ASSERT_NE(at, std::string::npos) << "'" << line << "' in:\n" << run.errors;
    }
    EXPECT_EQ(run.errors.find('\n', run.errors.find('\n', at) + 1), std::string::npos)
        << "the message is the last: " << run.errors;
  }
  if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
