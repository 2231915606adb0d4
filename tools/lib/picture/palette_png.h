// Palette PNG files as every asset tool reads and writes them: indexed
// pictures whose PLTE components hold 6-bit DAC values v stored as
// v << 2 | v >> 4, so that c >> 2 gives the value back exactly. A file is
// probed before it is decoded: signature, header and palette go to the
// caller's rules first, and only a file that keeps them has its pixels read.
#pragma once

#include <png.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace palette_png {

constexpr uint8_t ExpandDac(uint8_t v) { return uint8_t(v << 2 | v >> 4); }

// The 6-bit DAC value that `c8` expands from, or -1 when it is no expansion.
inline int DacValueOf(uint8_t c8) {
  int v = c8 >> 2;
  return ExpandDac(uint8_t(v)) == c8 ? v : -1;
}

struct Image {
  uint32_t width = 0, height = 0;
  int bit_depth = 0, colour_type = 0;
  std::vector<png_color> palette;  // as stored, 8-bit components
  std::vector<uint8_t> pixels;     // one palette index per pixel, row after row
};

namespace detail {
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
// libpng reports errors through a callback that must not return.
[[noreturn]] inline void Error(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}
inline void Warning(png_structp, png_const_charp) {}
}  // namespace detail

// `rules` sees the header and the palette and returns the rule the file
// breaks, or nothing to go on. Throws std::runtime_error "PATH: what".
inline Image Read(const std::string& path, const std::function<std::string(const Image&)>& rules) {
  auto fail = [&path](const std::string& what) { throw std::runtime_error(path + ": " + what); };
  std::unique_ptr<FILE, detail::FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) fail("cannot be opened");
  png_byte signature[8];
  if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0)
    fail("is not a PNG file");

  std::string error;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, detail::Error, detail::Warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    fail("cannot be read: out of memory");
  }
  // Everything the decode needs lives before the setjmp, so that libpng's
  // longjmp on a damaged file skips no destructor.
  Image image;
  std::vector<png_bytep> rows;
  std::string rule;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    fail("is a damaged PNG file (" + error + ")");
  }
  png_init_io(png, file.get());
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  png_get_IHDR(png, info, &image.width, &image.height, &image.bit_depth, &image.colour_type, nullptr, nullptr,
               nullptr);
  png_colorp entries = nullptr;
  int entry_count = 0;
  if (png_get_PLTE(png, info, &entries, &entry_count)) image.palette.assign(entries, entries + entry_count);
  rule = rules(image);
  if (rule.empty()) {
    png_set_packing(png);  // 1, 2 and 4-bit indices to one byte each
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    image.pixels.resize(size_t(image.width) * image.height);
    rows.resize(image.height);
    for (uint32_t y = 0; y < image.height; ++y) rows[y] = &image.pixels[size_t(y) * image.width];
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (!rule.empty()) fail(rule);
  return image;
}

namespace detail {
// Writes 8-bit rows of `row_bytes` each, indexed with `palette` or RGB without.
inline void WriteRows(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rows,
                      size_t row_bytes, const std::array<png_color, 256>* palette) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) throw std::runtime_error(path + ": cannot create the file");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error(path + ": the PNG could not be written");
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, width, height, 8, palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (palette) png_set_PLTE(png, info, palette->data(), 256);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rows + size_t(y) * row_bytes));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(file.release()) != 0) throw std::runtime_error(path + ": the PNG could not be written");
}
}  // namespace detail

// Writes an 8-bit indexed PNG with a 256-entry palette. Throws
// std::runtime_error "PATH: what".
inline void Write(const std::string& path, uint32_t width, uint32_t height,
                  const std::vector<uint8_t>& pixels, const std::array<png_color, 256>& palette) {
  detail::WriteRows(path, width, height, pixels.data(), width, &palette);
}

// Writes an 8-bit RGB PNG from red, green, blue bytes per pixel.
inline void WriteRgb(const std::string& path, uint32_t width, uint32_t height,
                     const std::vector<uint8_t>& rgb) {
  detail::WriteRows(path, width, height, rgb.data(), size_t(width) * 3, nullptr);
}

}  // namespace palette_png
