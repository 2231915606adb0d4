// The picture block's run-length code: a token byte 00h..C0h is one pixel of
// that value; C1h..FFh is a run of (t AND 3Fh) pixels of the value in the
// next byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace picpack {

// Codes 64,000 pixels row by row. Every run lies within one 320-pixel row,
// at most 63 pixels long; a lone pixel below C0h is a literal byte, and the
// byte C0h is never a token (the value C0h is stored as a run).
std::vector<uint8_t> EncodePicture(const std::vector<uint8_t>& pixels);

// Decodes `coded` strictly, as the picture block holds its pictures: the
// stream completes pixel 64,000 with its last byte, every run lies within
// one row, and C0h is never a token. Returns an empty string and the pixels
// when it does, else the rule it breaks.
std::string DecodeStrictly(const std::vector<uint8_t>& coded, std::vector<uint8_t>& pixels);

}  // namespace picpack
