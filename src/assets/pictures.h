// The picture block: the two run-length coded pictures with their palettes,
// then the scroll text, back to back in one constant block. Each asset is
// addressed by its offset in the block; the offsets and sizes are derived
// from the content when the program is built.
#pragma once

#include <cstdint>

#include "assets/picture_block.h"

extern const uint8_t PictureBlock[kPictureBlockBytes];

inline constexpr const uint8_t* LogoPicture = PictureBlock + kLogoPictureOffset;
inline constexpr const uint8_t* LogoPalette = PictureBlock + kLogoPaletteOffset;
inline constexpr const uint8_t* MainPicture = PictureBlock + kMainPictureOffset;
inline constexpr const uint8_t* MainPalette = PictureBlock + kMainPaletteOffset;
// The scroll text's bytes, ending with the end mark FEh.
inline constexpr const uint8_t* ScrollText = PictureBlock + kScrollTextOffset;
