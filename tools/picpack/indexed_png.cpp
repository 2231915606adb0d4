// The picture sources: 320 x 200 palette PNGs, probed against the picture
// block's rules before their pixels are read.
#include "picpack/indexed_png.h"

#include "common/palette_png.h"

namespace picpack {

// A component of 130 gives 32, since 32<<2|32>>4 is 130; 128 gives -1, because no v expands to it.
int DacValueOf(uint8_t c8) { return palette_png::DacValueOf(c8); }

// The checks run in the callback that receives the header, and the same walk over the palette
// fills picture.dac. A non-empty string from the callback is the reason the file is refused.
IndexedPicture ReadIndexedPng(const std::string& path) {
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
        // The loop below indexes 256 entries, so a shorter palette has to be turned away first.
        if (header.palette.size() != 256) {
          return "has a palette of " + std::to_string(header.palette.size()) +
                 " entries; it must have all 256";
        }
        for (int e = 0; e < 256; ++e) {
          const uint8_t c8[3] = {header.palette[e].red, header.palette[e].green, header.palette[e].blue};
          static const char* const kNames[3] = {"red", "green", "blue"};
          for (int c = 0; c < 3; ++c) {
            // Held as an int so that -1 stays apart from the values 0..63.
            int v = DacValueOf(c8[c]);
            if (v < 0) {
              return "palette entry " + std::to_string(e) + " " + kNames[c] + " is " + std::to_string(c8[c]) +
                     ", which is no 6-bit DAC value v stored as v<<2|v>>4 (v = " +
                     std::to_string(c8[c] >> 2) + " is stored as " +
                     std::to_string(palette_png::ExpandDac(uint8_t(c8[c] >> 2))) + ")";
            }
            // Blue of entry 255 lands at 3 * 255 + 2 = 767, the last of the 768 bytes.
            picture.dac[size_t(3 * e + c)] = uint8_t(v);
          }
        }
        return "";
      });
  picture.pixels = std::move(image.pixels);
  return picture;
}

}  // namespace picpack
