// Whole runs of the built executable, headless: its exit code, what it
// printed, and the frames it recorded.
#pragma once

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// Holds the pixels row by row from the top left, without padding. Equality compares size and every
// pixel. A picture that could not be read stays 0 by 0, and two such pictures are equal, so check
// the width before trusting a match.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB
  uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
  bool operator==(const Picture& other) const = default;
};

// Decodes with libpng's simplified API, in its fixed order: version, begin, format, finish. The
// size is filled in only after both reads succeed, so any failure gives an empty picture.
inline Picture ReadPicture(const std::string& path) {
  Picture picture;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
  // Must be set before PNG_IMAGE_SIZE, which computes the buffer from it: three bytes per pixel
  // here.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return picture;
  picture.width = int(image.width);
  picture.height = int(image.height);
  picture.pixels.resize(size_t(picture.width) * picture.height);
  // Bytes 0x12, 0x34, 0x56 become 0x123456.
  for (size_t i = 0; i < picture.pixels.size(); ++i)
    picture.pixels[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
  return picture;
}

// Owns the folder of one run. The move operations leave it uncopyable, so two objects never delete
// the same folder.
struct IntroRun {
  IntroRun() = default;
  IntroRun(IntroRun&& other) noexcept { *this = std::move(other); }
  // By swapping, the other object takes over this one's old folder and deletes it when it dies.
  IntroRun& operator=(IntroRun&& other) noexcept {
    std::swap(exit_code, other.exit_code);
    std::swap(output, other.output);
    std::swap(errors, other.errors);
    std::swap(record_dir, other.record_dir);
    std::swap(frame_count, other.frame_count);
    std::swap(base_dir, other.base_dir);
    return *this;
  }
  // The run's folder goes with it.
  ~IntroRun() {
    // With an error code, a failed removal is dropped instead of thrown from the destructor.
    std::error_code ignored;
    if (!base_dir.empty()) std::filesystem::remove_all(base_dir, ignored);
  }

  int exit_code = -1;
  std::string output;  // standard output
  std::string errors;  // standard error
  std::string record_dir;
  size_t frame_count = 0;
  std::string base_dir;

  std::string FramePath(size_t frame) const {
    // Even a 20-digit number fits: 7 + 20 + 4 characters and the final zero make 32.
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06zu.png", frame);
    return record_dir + name;
  }
  Picture Frame(size_t frame) const { return ReadPicture(FramePath(frame)); }
};

// Runs `executable` headless with the given settings (and INTRO_RECORD into a
// fresh folder when `record` is set). Stops it after `timeout_seconds`. The
// shipped executable runs as a fresh copy, so that no run changes its
// settings byte for the next.
inline IntroRun RunIntro(const std::map<std::string, std::string>& settings, bool record = true,
                         const std::string& executable = INTRO_EXECUTABLE, int timeout_seconds = 120) {
  IntroRun run;
  namespace fs = std::filesystem;
  static int serial = 0;
  fs::path base =
      fs::temp_directory_path() / ("intro-run-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
  // A process id can come round again, and leftover frames would be counted as this run's.
  fs::remove_all(base);
  fs::create_directories(base);
  run.base_dir = base.string();
  std::string program = executable;
  if (program == INTRO_EXECUTABLE) {
    program = (base / "bbsintro").string();
    fs::copy_file(executable, program);
  }
  if (record) run.record_dir = (base / "rec").string();
  std::string command =
      "env -u INTRO_DISPLAY -u INTRO_CPU -u INTRO_SOUND -u INTRO_KEYS -u INTRO_RECORD INTRO_DISPLAY=headless";
  // Values go to the shell in single quotes, so they must contain none themselves.
  for (const auto& [name, value] : settings) command += " " + name + "='" + value + "'";
  if (record) command += " INTRO_RECORD='" + run.record_dir + "'";
  command += " timeout " + std::to_string(timeout_seconds) + " '" + program + "' >'" +
             (base / "out").string() + "' 2>'" + (base / "err").string() + "'";
  int status = std::system(command.c_str());
  // When the time runs out, timeout gives 124.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  auto slurp = [](const fs::path& p) {
    std::string text;
    if (FILE* f = std::fopen(p.c_str(), "rb")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
      std::fclose(f);
    }
    return text;
  };
  run.output = slurp(base / "out");
  run.errors = slurp(base / "err");
  // Counts upwards from frame 0 and stops at the first number missing.
  if (record && fs::exists(run.record_dir)) {
    while (fs::exists(run.FramePath(run.frame_count))) ++run.frame_count;
  }
  return run;
}
