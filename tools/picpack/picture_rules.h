// What the demo expects of its two pictures beyond the format: where the logo
// may draw, the main picture's frame around the scroll band, and the greys
// its palette holds there.
#pragma once

#include <string>

#include "picpack/indexed_png.h"

namespace picpack {

// Each returns an empty string, or the rule the picture breaks.
std::string CheckLogo(const IndexedPicture& logo);
std::string CheckMainPicture(const IndexedPicture& main);

}  // namespace picpack
