// modconvert MODULE.mod OUT.amf: converts a ProTracker module (M.K., M!K!,
// FLT4, 1CHN..9CHN, 10CH..16CH) into the kit's AMF format, the song played
// out into straight patterns (lib/tracker/to_amf.h); a Scream Tracker 3
// module (MODULE.s3m) and a FastTracker 2 module (MODULE.xm, up to 16
// channels) likewise (lib/tracker/s3m_to_amf.h, lib/tracker/xm_to_amf.h).
// What the kit's player cannot carry is listed on the standard error, each
// with its place; the tempo's rounding to the player's whole ticks a second
// is told there too.
#include <iostream>
#include <vector>

#include "lib/tracker/convert.h"
#include "lib/tracker/files.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: modconvert MODULE.mod|MODULE.s3m|MODULE.xm OUT.amf\n";
    return 2;
  }
  try {
    protracker::Conversion converted =
        protracker::ConvertModule(argv[1], protracker::ReadFile(argv[1]), std::cerr);
    protracker::WriteFile(argv[2], amfsong::Write(converted.song));
    std::cerr << argv[1] << ": " << converted.song.channels << " channels, " << converted.positions
              << " positions played out into " << converted.song.patterns.size()
              << " patterns, looping back to pattern " << converted.loop_pattern << "\n";
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
