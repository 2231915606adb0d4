// The two painters write the committed pictures byte for byte: a painter
// changed without its picture painted again, or one whose output depends on
// anything but its code, fails here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<char> Bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(file), {});
}

TEST(Painters, WriteTheCommittedPicturesByteForByte) {
  const fs::path pictures = fs::path(INTRO_SOURCE_DIR) / "content" / "pictures";
  const fs::path dir = fs::temp_directory_path() / ("painters-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const struct {
    const char* picture;
    const char* tool;
    std::string input;  // none for the scene
  } painters[] = {
      {"logo.png", "paintlogo", (pictures / "board-name.txt").string()},
      {"main.png", "paintscene", ""},
  };
  for (const auto& p : painters) {
    SCOPED_TRACE(p.picture);
    const fs::path out = dir / p.picture;
    std::string command = std::string("'") + INTRO_BINARY_DIR + "/" + p.tool + "'";
    if (!p.input.empty()) command += " '" + p.input + "'";
    command += " '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<char> painted = Bytes(out), committed = Bytes(pictures / p.picture);
    ASSERT_FALSE(committed.empty());
    EXPECT_TRUE(painted == committed) << "run the painter and commit the picture it writes";
  }
  fs::remove_all(dir);
}

}  // namespace
