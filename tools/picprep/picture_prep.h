// The intro's pictures made from an author's PNG, through ImageMagick's PNG
// coder and picpack's rules.
#pragma once

#include <Magick++.h>

#include <cstdint>
#include <string>
#include <vector>

namespace picprep {

// The PNG file `name` whose bytes are `bytes`, decoded by the PNG coder and
// no other. Throws std::runtime_error naming the file when it is no PNG.
Magick::Image ReadPng(const std::string& name, const std::vector<uint8_t>& bytes);

// Makes the `kind` ("logo" or "main") picture OUT from the PNG file SOURCE
// (the main one keeping BAND's scroll band); returns what it did, in a line.
// Throws std::runtime_error naming the file and the rule it breaks.
std::string Make(const std::string& kind, const std::string& source, const std::string& out,
                 const std::string& band);

}  // namespace picprep
