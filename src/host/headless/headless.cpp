/*
 * Time here is a number that jumps straight to the moment the program waits for, so a wait costs
 * no real time. ShowFrame notes each frame's width and, given a record folder, passes the image to
 * WritePng. WritePng reports failure by its return value, which ShowFrame turns into an exception.
 */
#include "host/headless/headless.h"

#include <png.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace host {

HeadlessBackend::HeadlessBackend(std::string record_dir) : record_dir_(std::move(record_dir)) {}

void HeadlessBackend::WaitUntil(pc::Machine& /*machine*/, int64_t until) {
  // A moment already past leaves the clock alone, so time never runs backwards.
  if (until > now_) now_ = until;
}

void HeadlessBackend::ShowFrame(uint64_t frame_number, const pc::FrameImage& image) {
  last_width_ = image.width;
  if (record_dir_.empty()) return;
  char name[32];
  // Zero padding keeps the names in frame order when sorted: frame 42 becomes /frame-000042.png.
  std::snprintf(name, sizeof name, "/frame-%06llu.png", static_cast<unsigned long long>(frame_number));
  if (!WritePng(record_dir_ + name, image)) {
    throw std::runtime_error("cannot write " + record_dir_ + name);
  }
}

bool WritePng(const std::string& path, const pc::FrameImage& image) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports an error by jumping back here with a non-zero setjmp result, so a failure in
  // the later png calls also ends in this cleanup.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  // Frames are many and simple: fast compression keeps a recorded run quick.
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(size_t(image.width) * 3);
  for (int y = 0; y < image.height; ++y) {
    const uint32_t* in = image.pixels + size_t(y) * image.width;
    for (int x = 0; x < image.width; ++x) {
      // The alpha byte is dropped: FF102030h is stored as 10 20 30.
      row[3 * x] = png_byte(in[x] >> 16);
      row[3 * x + 1] = png_byte(in[x] >> 8);
      row[3 * x + 2] = png_byte(in[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes buffered bytes, so a write error may show only here.
  return std::fclose(file) == 0;
}

}  // namespace host
