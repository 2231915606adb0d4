#include "host/headless/headless.h"

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace host {

HeadlessBackend::HeadlessBackend(std::string record_dir) : record_dir_(std::move(record_dir)) {}

void HeadlessBackend::WaitUntil(pc::Machine& /*machine*/, int64_t until) {
  if (until > now_) now_ = until;
}

void HeadlessBackend::ShowFrame(uint64_t frame_number, const pc::FrameImage& image) {
  last_width_ = image.width;
  if (record_dir_.empty()) return;
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%06llu.png", static_cast<unsigned long long>(frame_number));
  std::string failure = WritePng(record_dir_ + name, image);
  if (!failure.empty()) throw std::runtime_error("cannot write " + record_dir_ + name + ": " + failure);
}

std::string MakeRecordFolder(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return path + " is not a folder";
    return "";
  }
  if (mkdir(path.c_str(), 0777) != 0) return "cannot make the folder " + path + ": " + std::strerror(errno);
  return "";
}

std::string WritePng(const std::string& path, const pc::FrameImage& image) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return std::strerror(errno);
  // libpng's errors come back here as the host's error; none is printed.
  png_structp png = png_create_write_struct(
      PNG_LIBPNG_VER_STRING, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
      [](png_structp, png_const_charp) {});
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Made before the jump point, which a failing write returns to.
  std::vector<png_byte> row(size_t(image.width) * 3);
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    // Nothing of a frame that could not be written whole is kept.
    int err = errno != 0 ? errno : EIO;
    png_destroy_write_struct(&png, info ? &info : nullptr);
    std::fclose(file);
    std::remove(path.c_str());
    return std::strerror(err);
  }
  png_init_io(png, file);
  // Frames are many: no filter and the fastest deflate make them cheapest to
  // write, at a somewhat larger file.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    const uint32_t* in = image.pixels + size_t(y) * image.width;
    for (int x = 0; x < image.width; ++x) {
      row[3 * x] = png_byte(in[x] >> 16);
      row[3 * x + 1] = png_byte(in[x] >> 8);
      row[3 * x + 2] = png_byte(in[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  errno = 0;
  if (std::fflush(file) != 0 || std::ferror(file)) {
    int err = errno != 0 ? errno : EIO;
    std::fclose(file);
    std::remove(path.c_str());
    return std::strerror(err);
  }
  if (std::fclose(file) != 0) {
    int err = errno;
    std::remove(path.c_str());
    return std::strerror(err);
  }
  return "";
}

}  // namespace host
