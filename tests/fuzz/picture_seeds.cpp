// Writes the fuzzer's first inputs for the picture decoder: the two embedded
// pictures, and short streams of each token kind.
#include <cstdio>
#include <string>
#include <vector>

#include "assets/pictures.h"

namespace {

bool Save(const std::string& path, const uint8_t* bytes, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(bytes, 1, size, file) == size;
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: picture_seeds FOLDER\n");
    return 2;
  }
  std::string folder = argv[1];
  const std::vector<uint8_t> tokens = {0x00, 0xC0, 0xC1, 0x05, 0xFF, 0x00, 0xC1, 0xFF, 0x7F};
  bool ok = Save(folder + "/logo", PictureBlock + kLogoPictureOffset, kLogoPictureBytes) &&
            Save(folder + "/main", PictureBlock + kMainPictureOffset, kMainPictureBytes) &&
            Save(folder + "/tokens", tokens.data(), tokens.size());
  if (!ok) std::fprintf(stderr, "picture_seeds: cannot write into %s\n", folder.c_str());
  return ok ? 0 : 1;
}
