// The PNG is probed before it is decoded: signature, then the header's size,
// depth and colour type, then the palette's length, each against what the
// picture block can hold.
#include "picpack/indexed_png.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace picpack {
namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& what) {
  throw std::runtime_error(path + ": " + what);
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// libpng reports errors through a callback that must not return.
[[noreturn]] void PngError(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

}  // namespace

int DacValueOf(uint8_t c8) {
  int v = c8 >> 2;
  return ((v << 2) | (v >> 4)) == c8 ? v : -1;
}

IndexedPicture ReadIndexedPng(const std::string& path) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) Fail(path, "cannot be opened");
  png_byte signature[8];
  if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    Fail(path, "is not a PNG file");
  }

  std::string error;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    Fail(path, "cannot be read: out of memory");
  }
  // Everything the decode needs lives before the setjmp, so that libpng's
  // longjmp on a damaged file skips no destructor.
  IndexedPicture picture;
  picture.pixels.resize(kPixels);
  std::vector<png_bytep> rows(kHeight);
  for (int y = 0; y < kHeight; ++y) rows[size_t(y)] = &picture.pixels[size_t(y) * kWidth];
  std::string rule;  // the format rule the file breaks, if any
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    Fail(path, "is a damaged PNG file (" + error + ")");
  }
  png_init_io(png, file.get());
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);

  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, colour_type = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bit_depth, &colour_type, &interlace, nullptr, nullptr);
  png_colorp entries = nullptr;
  int entry_count = 0;
  if (width != kWidth || height != kHeight) {
    rule = "is " + std::to_string(width) + " x " + std::to_string(height) + " pixels; a picture must be 320 x 200";
  } else if (colour_type != PNG_COLOR_TYPE_PALETTE || bit_depth != 8) {
    rule = "must be an 8-bit indexed (palette) PNG";
  } else if (!png_get_PLTE(png, info, &entries, &entry_count) || entry_count != 256) {
    rule = "has a palette of " + std::to_string(entry_count) + " entries; it must have all 256";
  }
  if (rule.empty()) {
    for (int e = 0; e < 256 && rule.empty(); ++e) {
      const uint8_t c8[3] = {entries[e].red, entries[e].green, entries[e].blue};
      static const char* const kNames[3] = {"red", "green", "blue"};
      for (int c = 0; c < 3; ++c) {
        int v = DacValueOf(c8[c]);
        if (v < 0) {
          rule = "palette entry " + std::to_string(e) + " " + kNames[c] + " is " + std::to_string(c8[c]) +
                 ", which is no 6-bit DAC value v stored as v<<2|v>>4 (v = " +
                 std::to_string(c8[c] >> 2) + " is stored as " + std::to_string(((c8[c] >> 2) << 2) | (c8[c] >> 6)) +
                 ")";
          break;
        }
        picture.dac[size_t(3 * e + c)] = uint8_t(v);
      }
    }
  }
  if (rule.empty()) {
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (!rule.empty()) Fail(path, rule);
  return picture;
}

}  // namespace picpack
