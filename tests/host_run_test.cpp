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

Result Start(const std::string& arguments) {
  scratch::Folder folder;
  std::string out = folder / "out", err = folder / "err";
  std::string command = "env -u INTRO_DISPLAY '" INTRO_EXECUTABLE "' " + arguments + " >" + out + " 2>" + err;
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

}  // namespace
