// For the tests of the content tools: a scratch folder, true-colour PNGs
// drawn in the test, small ProTracker modules, and running a tool or a script
// with its exit status and what it wrote on the standard error.
#pragma once

#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/tracker/protracker.h"

namespace content {

namespace fs = std::filesystem;

inline fs::path ScratchDir(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / (name + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

struct Run {
  int status;
  std::string errors;
};

// Runs a shell command; its standard error is kept, its output goes to `out`.
inline Run Shell(const std::string& command, const std::string& out = "/dev/null") {
  fs::path errors = fs::temp_directory_path() / ("content-errors-" + std::to_string(getpid()));
  int status = std::system((command + " >'" + out + "' 2>'" + errors.string() + "'").c_str());
  std::ifstream file(errors);
  return {status, std::string(std::istreambuf_iterator<char>(file), {})};
}

inline std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::string Tool(const std::string& name) {
  return std::string("'") + INTRO_BINARY_DIR + "/" + name + "'";
}

inline void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Writes RGBA pixels (4 bytes each, row after row) as a true-colour PNG with alpha.
inline bool WriteRgba(const fs::path& path, int width, int height, const std::vector<uint8_t>& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

// Reads any PNG as RGB pixels; empty on failure.
inline std::vector<uint8_t> ReadRgb(const fs::path& path, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  width = int(image.width);
  height = int(image.height);
  return pixels;
}

// Four channels, sample 1 a looping 32-byte sine cycle: A-2 on row 0 and E-3
// on row 32 of channel 1, then the song starts again.
inline protracker::Module TwoNoteModule() {
  protracker::Module m;
  m.title = "two notes";
  protracker::Sample& s = m.samples[0];
  s.name = "sine";
  for (int i = 0; i < 32; ++i) s.data.push_back(int8_t(std::lround(120 * std::sin(i * M_PI / 16))));
  s.volume = 64;
  s.loop_length = 32;
  m.orders = {0};
  m.patterns.emplace_back(size_t(64 * m.channels));
  m.at(0, 0, 0) = {254, 1, 0, 0};
  m.at(0, 32, 0) = {170, 1, 0, 0};
  return m;
}

inline void WriteModule(const fs::path& path, const protracker::Module& m) {
  std::vector<uint8_t> bytes = protracker::Write(m);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace content
