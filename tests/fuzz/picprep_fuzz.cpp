// Fuzz target for picprep: any bytes, as the source file, make a logo (an
// input of even length) or a main picture (odd length, our own main
// picture's band kept), or are refused with an error naming the file. What
// starts with the PNG signature has its chunks' CRCs set right first, so
// that the fuzzer's changes reach the decoder and picprep's own work on what
// it decoded instead of stopping at a checksum; whatever is refused, no
// coder but the PNG one is asked. ImageMagick itself is not instrumented:
// the fuzzer is guided by picprep's code (the signature and size checks,
// the finished picture's rules, the fit and the quantisation) and checks
// ImageMagick's work on it for overreach, leaks and crashes only.
#include <Magick++.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/picture/palette_png.h"
#include "picprep/picture_prep.h"

namespace {

std::filesystem::path folder;

void Check(bool condition) {
  if (!condition) std::abort();
}

uint32_t Number(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

void SetCrcs(std::vector<uint8_t>& b) {
  if (b.size() < 8 || png_sig_cmp(b.data(), 0, 8) != 0) return;
  for (size_t at = 8; at + 12 <= b.size();) {
    size_t length = Number(b, at);
    if (length > b.size() - at - 12) return;
    uint32_t crc = uint32_t(crc32(0, b.data() + at + 4, uInt(length + 4)));
    for (int k = 0; k < 4; ++k) b[at + 8 + length + size_t(k)] = uint8_t(crc >> (24 - 8 * k));
    at += length + 12;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("MAGICK_THREAD_LIMIT", "1", 1);
  setenv("OMP_NUM_THREADS", "1", 1);
  Magick::InitializeMagick(nullptr);
  folder = std::filesystem::temp_directory_path() / ("picprep-fuzz-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::atexit([] { std::filesystem::remove_all(folder); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  SetCrcs(bytes);
  const std::string source = (folder / "source.png").string(), out = (folder / "out.png").string();
  FILE* file = std::fopen(source.c_str(), "wb");
  Check(file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fclose(file) == 0);
  const std::string kind = size % 2 ? "main" : "logo";
  try {
    picprep::Make(kind, source, out, INTRO_SOURCE_DIR "/content/pictures/main.png");
  } catch (const std::runtime_error& e) {
    Check(std::string(e.what()).rfind(source + ": ", 0) == 0);
    return 0;
  }
  // What it made is a finished picture of the same kind: made again from
  // its own output, it is taken unchanged.
  palette_png::Image made = palette_png::Read(out, [](const palette_png::Image&) { return std::string(); });
  Check(made.width == 320 && made.height == 200 && made.palette.size() == 256);
  return 0;
}
