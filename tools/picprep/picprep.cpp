// picprep logo|main SOURCE.png OUT.png [--band OWN-MAIN.png]: makes one of the
// intro's pictures from any PNG an author brings.
//
// An 8-bit indexed 320 x 200 PNG is taken as finished: it must keep the
// picture's rules and is copied unchanged. Any other PNG (true colour, grey,
// with or without alpha, any size) is composited on black, scaled to fit the
// screen with the aspect of its 4:3 display kept (a 320 x 200 source is taken
// as screen pixels, any other size as square pixels), quantised by
// ImageMagick to the free palette entries, its palette rounded to the DAC's
// 6-bit steps, and mapped onto the whole palette with Floyd-Steinberg
// dithering when the picture has more colours than the palette. The logo
// fills rows 53..144 with entry 0 kept black for the rest of the screen; the
// main picture keeps the scroll band's frame, rows 167..199, and the palette
// entries of the font's greys and the frame, taken from our own main picture
// (--band). The indexed PNG it wrote is the author's to see and retouch.
#include <Magick++.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "picprep/picture_prep.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string band;
  auto at = std::find(args.begin(), args.end(), "--band");
  if (at != args.end() && at + 1 != args.end()) {
    band = *(at + 1);
    args.erase(at, at + 2);
  }
  if (args.size() != 3 || (args[0] != "logo" && args[0] != "main") || (args[0] == "main" && band.empty())) {
    std::cerr << "usage: picprep logo SOURCE.png OUT.png\n       picprep main SOURCE.png OUT.png --band "
                 "OWN-MAIN.png\n";
    return 2;
  }
  Magick::InitializeMagick(argv[0]);
  try {
    std::cout << "picprep: " << picprep::Make(args[0], args[1], args[2], band) << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "picprep: " << e.what() << "\n";
    return 1;
  }
}
