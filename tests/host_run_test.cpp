// The executable as a user starts it from a shell: its two options, any
// other argument refused, and the last text screen printed as UTF-8 text.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "run_fixture.h"
#include "scratch_disk.h"

namespace {

struct Result {
  int exit_code = -1;
  std::string output, errors;
};

// Starts the intro with `arguments`; the machine settings are this
// process's environment, without INTRO_DISPLAY unless `with_display`.
Result Start(const std::string& arguments, bool with_display = false) {
  scratch::Folder folder;
  std::string out = folder / "out", err = folder / "err";
  std::string command = std::string(with_display ? "" : "env -u INTRO_DISPLAY ") + "'" INTRO_EXECUTABLE "' " +
                        arguments + " >" + out + " 2>" + err;
  int status = std::system(command.c_str());
  auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

TEST(HostRun, HelpNamesEveryMachineSettingOfTheReadmeAndTheKeys) {
  Result help = Start("--help");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.errors, "");
  std::ifstream readme(INTRO_SOURCE_DIR "/README.md");
  std::string line;
  std::regex setting("^\\| `(INTRO_[A-Z]+)` \\|");
  int settings = 0;
  while (std::getline(readme, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, setting)) continue;
    ++settings;
    EXPECT_NE(help.output.find(m[1].str()), std::string::npos) << m[1];
  }
  EXPECT_GE(settings, 5);
  for (const char* key : {"Alt+Enter", "F11", "Ctrl+Break", "Esc"})
    EXPECT_NE(help.output.find(key), std::string::npos) << key;

  Result version = Start("--version");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_TRUE(std::regex_match(version.output,
                               std::regex("bbsintro [0-9]+\\.[0-9]+\\.[0-9]+ \\(commit [0-9a-z-]+\\)\n")))
      << version.output;
}

TEST(HostRun, AnyOtherArgumentIsRefusedInOneLineWithExitCode2) {
  for (const char* arguments : {"--verbose", "-h", "--help extra", "intro.cfg"}) {
    SCOPED_TRACE(arguments);
    Result run = Start(arguments);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(std::regex_match(run.errors, std::regex("bbsintro: [^\n]*--help[^\n]*\n"))) << run.errors;
  }
}

// With no display to open, the one line says how to run headless with a
// whole example, which, run as written, records the intro and ends with 0.
TEST(HostRun, WithoutADisplayTheHintIsAHeadlessRunThatWorksAsWritten) {
  scratch::Folder folder;
  std::string copy = folder / "bbsintro";
  std::filesystem::copy_file(INTRO_EXECUTABLE, copy);
  std::string err = folder / "err";
  int status = std::system(("cd '" + folder.path() +
                            "' && env -u DISPLAY -u WAYLAND_DISPLAY -u INTRO_DISPLAY "
                            "-u SDL_VIDEODRIVER ./bbsintro 2>err >/dev/null")
                               .c_str());
  ASSERT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
  std::ifstream in(err);
  std::string line;
  std::getline(in, line);
  std::smatch example;
  ASSERT_TRUE(std::regex_search(line, example,
                                std::regex("e\\.g\\. (INTRO_DISPLAY=headless .*INTRO_KEYS=.*"
                                           "INTRO_RECORD=[^ ]+ \\./bbsintro)$")))
      << line;
  status = std::system(("cd '" + folder.path() + "' && " + example[1].str() + " >/dev/null 2>&1").c_str());
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << example[1];
  std::string recorded = folder / "intro.mp4";
  EXPECT_GT(std::filesystem::exists(recorded) ? std::filesystem::file_size(recorded) : 0, 100000u)
      << example[1];
}

// Whether `text` is well-formed UTF-8.
bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
    i += length;
  }
  return true;
}

TEST(HostRun, TheLastTextScreenIsPrintedAsUtf8WithoutTrailingBlanks) {
  // Ctrl+Break on the configuration screen leaves it on the DOS screen.
  IntroRun run = RunIntro({{"INTRO_SOUND", "none"}, {"INTRO_KEYS", "1:CtrlBreak"}}, false);
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_TRUE(IsUtf8(run.output));
  EXPECT_NE(run.output.find("───── Sound Configuration ─────"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("→     No Sound Board    ←"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(" \n"), std::string::npos);
}

struct HostileSetting {
  const char* setting;
  std::string value;
};

// A refused setting is quoted in its message, at most 60 characters of it,
// with everything that could steer a terminal written as an escape: a value
// of any length or content gives one short, plain line.
TEST(HostRun, ARefusedSettingIsQuotedShortAndEscaped) {
  const HostileSetting cases[] = {
      {"INTRO_SOUND", std::string(100000, 'x')},
      {"INTRO_CPU", "\x1b[2J\x1b[H386"},
      {"INTRO_DISPLAY", "window\nINTRO_DISPLAY: fine"},
      {"INTRO_KEYS", "0.5:\x1b]0;title\x07"},
      {"INTRO_KEYS",
       "\xc2\x9b"
       "31m1:Enter"},
      {"INTRO_OVERLAY", "relative/\xff\xfe"},
      {"INTRO_RECORD", "/proc/\"quoted\\\x1b[2J"},
  };
  for (const HostileSetting& c : cases) {
    SCOPED_TRACE(c.setting);
    setenv("INTRO_DISPLAY", "headless", 1);
    setenv(c.setting, c.value.c_str(), 1);
    Result run = Start("", true);
    unsetenv(c.setting);
    unsetenv("INTRO_DISPLAY");
    EXPECT_EQ(run.exit_code, 2);
    ASSERT_FALSE(run.errors.empty());
    EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << run.errors;
    EXPECT_LT(run.errors.size(), 400u);
    EXPECT_TRUE(IsUtf8(run.errors)) << run.errors;
    for (size_t i = 0; i + 1 < run.errors.size(); ++i) {
      unsigned char byte = static_cast<unsigned char>(run.errors[i]);
      EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << "byte " << i << " of " << run.errors;
      if (byte == 0xC2) {
        EXPECT_GE(static_cast<unsigned char>(run.errors[i + 1]), 0xA0) << "a C1 control in " << run.errors;
      }
    }
  }
  Result run = Start("\"$(printf '\\033[31mred')\"");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.errors.find('\x1b'), std::string::npos) << run.errors;
}

}  // namespace
