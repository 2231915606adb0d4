// icopack: a Windows icon file from PNG pictures of the icon's sizes.
//
//   icopack OUT.ico SIZE16.png SIZE32.png ...
//
// Each picture goes into the icon as it is (Windows reads PNG entries); the
// directory takes its size from the picture's header.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/little_endian.h"

namespace {

using little_endian::Put16;
using little_endian::Put32;
uint32_t Big32(const std::vector<uint8_t>& in, size_t at) {
  return uint32_t(in[at]) << 24 | uint32_t(in[at + 1]) << 16 | uint32_t(in[at + 2]) << 8 | in[at + 3];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: icopack OUT.ico PICTURE.png...\n");
    return 2;
  }
  std::vector<std::vector<uint8_t>> pictures;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 33 || !std::equal(kSignature, kSignature + 8, bytes.begin())) {
      std::fprintf(stderr, "icopack: %s is no PNG picture\n", argv[i]);
      return 1;
    }
    uint32_t width = Big32(bytes, 16), height = Big32(bytes, 20);
    if (width != height || width < 1 || width > 256) {
      std::fprintf(stderr, "icopack: %s is %u x %u: an icon is square, 1 to 256 pixels\n", argv[i], width,
                   height);
      return 1;
    }
    pictures.push_back(std::move(bytes));
  }
  std::vector<uint8_t> out;
  Put16(out, 0);
  Put16(out, 1);  // an icon
  Put16(out, uint32_t(pictures.size()));
  uint32_t offset = uint32_t(6 + 16 * pictures.size());
  for (const auto& picture : pictures) {
    uint32_t size = Big32(picture, 16);
    out.push_back(uint8_t(size == 256 ? 0 : size));  // 0 stands for 256
    out.push_back(uint8_t(size == 256 ? 0 : size));
    out.push_back(0);  // no palette
    out.push_back(0);
    Put16(out, 1);   // planes
    Put16(out, 32);  // bits per pixel
    Put32(out, uint32_t(picture.size()));
    Put32(out, offset);
    offset += uint32_t(picture.size());
  }
  for (const auto& picture : pictures) out.insert(out.end(), picture.begin(), picture.end());
  std::ofstream file(argv[1], std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  if (!file) {
    std::fprintf(stderr, "icopack: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
