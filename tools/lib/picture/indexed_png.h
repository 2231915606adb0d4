// A 320 x 200 picture of palette indices with its 256-entry palette on the
// DAC's 6-bit scale, as the painters write it and the picture tools read it:
// an 8-bit indexed PNG whose PLTE components are v << 2 | v >> 4, so that
// c >> 2 gives the DAC value back exactly.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "lib/picture/palette_png.h"

namespace art {

constexpr int kWidth = 320, kHeight = 200;
constexpr size_t kPixels = size_t(kWidth) * kHeight;

struct Colour {
  uint8_t r = 0, g = 0, b = 0;  // DAC components, 0..63
};

struct IndexedPicture {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kPixels, 0);  // row after row
  std::array<Colour, 256> palette{};

  uint8_t& at(int x, int y) { return pixels[y * kWidth + x]; }
  uint8_t at(int x, int y) const { return pixels[y * kWidth + x]; }
};

// The palette as the DAC takes it: 768 bytes, red, green, blue per entry.
inline std::vector<uint8_t> DacBytes(const IndexedPicture& picture) {
  std::vector<uint8_t> bytes;
  for (const Colour& c : picture.palette) bytes.insert(bytes.end(), {c.r, c.g, c.b});
  return bytes;
}

// Throws std::runtime_error with a message that names the file and what is
// wrong with it; its header and palette are checked before its pixels are read.
inline IndexedPicture ReadIndexedPng(const std::string& path) {
  IndexedPicture picture;
  palette_png::Image image =
      palette_png::Read(path, [&picture](const palette_png::Image& header) -> std::string {
        if (header.width != kWidth || header.height != kHeight) {
          return "is " + std::to_string(header.width) + " x " + std::to_string(header.height) +
                 " pixels; a picture must be 320 x 200";
        }
        if (header.colour_type != PNG_COLOR_TYPE_PALETTE || header.bit_depth != 8) {
          return "must be an 8-bit indexed (palette) PNG";
        }
        if (header.palette.size() != 256) {
          return "has a palette of " + std::to_string(header.palette.size()) +
                 " entries; it must have all 256";
        }
        for (int e = 0; e < 256; ++e) {
          const uint8_t c8[3] = {header.palette[e].red, header.palette[e].green, header.palette[e].blue};
          static const char* const kNames[3] = {"red", "green", "blue"};
          uint8_t dac[3];
          for (int c = 0; c < 3; ++c) {
            int v = palette_png::DacValueOf(c8[c]);
            if (v < 0) {
              return "palette entry " + std::to_string(e) + " " + kNames[c] + " is " + std::to_string(c8[c]) +
                     ", which is no 6-bit DAC value v stored as v<<2|v>>4 (v = " +
                     std::to_string(c8[c] >> 2) + " is stored as " +
                     std::to_string(palette_png::ExpandDac(uint8_t(c8[c] >> 2))) + ")";
            }
            dac[c] = uint8_t(v);
          }
          picture.palette[size_t(e)] = {dac[0], dac[1], dac[2]};
        }
        return "";
      });
  picture.pixels = std::move(image.pixels);
  return picture;
}

inline bool WriteIndexedPng(const std::string& path, const IndexedPicture& picture) {
  std::array<png_color, 256> plte{};
  for (int i = 0; i < 256; ++i) {
    const Colour& c = picture.palette[i];
    plte[i] = {palette_png::ExpandDac(c.r), palette_png::ExpandDac(c.g), palette_png::ExpandDac(c.b)};
  }
  try {
    palette_png::Write(path, kWidth, kHeight, picture.pixels, plte);
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return false;
  }
  return true;
}

// Palette entries must be DAC values; a painter calls this before writing.
inline bool PaletteInRange(const IndexedPicture& picture) {
  for (int i = 0; i < 256; ++i) {
    const Colour& c = picture.palette[i];
    if (c.r > 63 || c.g > 63 || c.b > 63) {
      std::fprintf(stderr, "palette entry %d lies outside 0..63\n", i);
      return false;
    }
  }
  return true;
}

}  // namespace art
