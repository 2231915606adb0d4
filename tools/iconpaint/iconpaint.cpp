// iconpaint: the desktop icon from the logo picture.
//
//   iconpaint LOGO.png SIZE OUT.png
//
// The logo (320 x 200, indexed, shown at 4:3) is centred on a black square
// and reduced to SIZE x SIZE by averaging 5 x 5 samples per icon pixel, so
// that its thin strokes stay visible instead of dropping out.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/picture/palette_png.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: iconpaint LOGO.png SIZE OUT.png\n");
    return 2;
  }
  try {
    palette_png::Image logo = palette_png::Read(argv[1], [](const palette_png::Image& image) -> std::string {
      if (image.width != 320 || image.height != 200) return "the logo is not 320 x 200";
      return "";
    });
    const int size = std::atoi(argv[2]);
    if (size < 16 || size > 1024) throw std::runtime_error("SIZE must be 16..1024");
    // The logo at 4:3 is 320 x 240 display units, centred on a 320 x 320 square.
    constexpr int kSamples = 5;
    std::vector<uint8_t> rgb(size_t(size) * size * 3);
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        int sum[3] = {0, 0, 0};
        for (int sy = 0; sy < kSamples; ++sy) {
          for (int sx = 0; sx < kSamples; ++sx) {
            double u = (x + (sx + 0.5) / kSamples) * 320.0 / size;
            double v = (y + (sy + 0.5) / kSamples) * 320.0 / size - 40.0;
            if (v < 0 || v >= 240) continue;
            int row = int(v * 200.0 / 240.0), column = int(u);
            const png_color& c = logo.palette[logo.pixels[size_t(row) * 320 + size_t(column)]];
            sum[0] += c.red;
            sum[1] += c.green;
            sum[2] += c.blue;
          }
        }
        for (int c = 0; c < 3; ++c)
          rgb[(size_t(y) * size + x) * 3 + c] = uint8_t(sum[c] / (kSamples * kSamples));
      }
    }
    palette_png::WriteRgb(argv[3], uint32_t(size), uint32_t(size), rgb);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "iconpaint: error: %s\n", e.what());
    return 1;
  }
  return 0;
}
