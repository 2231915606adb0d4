// modconvert and modrender on FastTracker 2 modules written here: a module
// converts into the kit's format and renders for its length, and one the
// kit cannot play is refused with the reason, naming the file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <vector>

#include "content_fixture.h"
#include "xm_fixture.h"
#include "xm_writer.h"

namespace {

void WriteXm(const content::fs::path& path, const xm::Module& m) {
  std::vector<uint8_t> bytes = xmwrite::Write(m);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(XmTools, ModconvertAndModrenderTakeAFastTrackerModule) {
  content::fs::path dir = content::ScratchDir("xm-tools");
  xm::Module song = xmfixture::SmallModule(1, 2, 32);
  xmfixture::At(song, 0, 0, 0) = {xmfixture::kC4, 1, 0, 0, 0};
  WriteXm(dir / "song.xm", song);
  xm::Module wide = xmfixture::SmallModule(1, 17);
  WriteXm(dir / "wide.xm", wide);
  struct Case {
    const char* command;  // after the tool's path; IN and OUT in the scratch folder
    int status;
    std::string said;  // a line the tool writes on its standard error
  };
  const Case cases[] = {
      {"modconvert song.xm out.amf", 0, "song.xm: 2 channels, 1 positions played out into 1 patterns"},
      // 32 rows of 6 ticks at 50 ticks a second.
      {"modrender song.xm out.wav", 0, "the song plays 3.84 s, then loops back to pattern 0"},
      {"modconvert wide.xm out.amf", 1, "wide.xm: has 17 channels; the kit plays at most 16"},
      {"modrender wide.xm out.wav", 1,
       "wide.xm: is no module of the kit, and as a FastTracker 2 module it has 17 channels; the kit plays at "
       "most 16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::string command = c.command, tool = command.substr(0, command.find(' '));
    content::Run run =
        content::Shell("cd '" + dir.string() + "' && " + content::Tool(tool) + command.substr(tool.size()),
                       (dir / "said.txt").string());
    EXPECT_EQ(WEXITSTATUS(run.status), c.status) << run.errors;
    std::vector<uint8_t> out = content::ReadBytes(dir / "said.txt");
    std::string said = run.errors + std::string(out.begin(), out.end());
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
  }
  std::vector<uint8_t> amf = content::ReadBytes(dir / "out.amf");
  ASSERT_GE(amf.size(), 4u);
  EXPECT_EQ(std::string(amf.begin(), amf.begin() + 3), "AMF");
  content::fs::remove_all(dir);
}

}  // namespace
