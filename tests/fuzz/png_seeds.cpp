// Writes the first inputs for picprep's fuzzer beside our own two pictures:
// small PNGs of the kinds an author brings (true colour with alpha, grey,
// a 320 x 200 picture of screen pixels black outside the logo's rows).
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool Save(const std::string& path, int width, int height, png_uint_32 format,
          const std::vector<uint8_t>& pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = format;
  return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: png_seeds FOLDER\n");
    return 2;
  }
  std::string folder = argv[1];
  std::vector<uint8_t> rgba;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x)
      rgba.insert(rgba.end(), {uint8_t(x * 16), uint8_t(y * 20), 90, uint8_t(x * y * 2)});
  std::vector<uint8_t> grey;
  for (int i = 0; i < 64; ++i) grey.push_back(uint8_t(i * 4));
  std::vector<uint8_t> screen(size_t(320) * 200 * 3, 0);
  for (int y = 53; y <= 144; ++y)
    for (int x = 0; x < 320; ++x) {
      uint8_t* p = &screen[(size_t(y) * 320 + x) * 3];
      p[0] = uint8_t(x * 255 / 319);
      p[1] = uint8_t((y - 53) * 2);
      p[2] = uint8_t((x / 40) % 2 ? 200 : 40);
    }
  bool ok = Save(folder + "/alpha.png", 16, 12, PNG_FORMAT_RGBA, rgba) &&
            Save(folder + "/grey.png", 8, 8, PNG_FORMAT_GRAY, grey) &&
            Save(folder + "/screen.png", 320, 200, PNG_FORMAT_RGB, screen);
  if (!ok) {
    std::fprintf(stderr, "png_seeds: cannot write into %s\n", folder.c_str());
    return 1;
  }
  std::printf("png_seeds: 3 seeds\n");
  return 0;
}
