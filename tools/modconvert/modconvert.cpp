// modconvert MODULE.mod OUT.amf: converts a ProTracker module (M.K., M!K!,
// FLT4, 1CHN..9CHN, 10CH..16CH) into the kit's AMF format, the song played
// out into straight patterns (protracker/to_amf.h). What the kit's player
// cannot carry is listed on the standard error, each with its place; the
// tempo's rounding to the player's whole ticks a second is told there too.
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "protracker/to_amf.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: modconvert MODULE.mod OUT.amf\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[1] << ": cannot be read\n";
    return 1;
  }
  std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  protracker::Module module;
  if (std::string problem = protracker::Read(bytes, module); !problem.empty()) {
    std::cerr << argv[1] << ": " << problem << "\n";
    return 1;
  }
  protracker::Conversion converted;
  try {
    converted = protracker::ToAmf(module);
  } catch (const std::exception& e) {
    std::cerr << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  for (const std::string& line : converted.notes) std::cerr << argv[1] << ": " << line << "\n";
  for (const std::string& line : converted.losses) std::cerr << argv[1] << ": not carried: " << line << "\n";
  std::vector<uint8_t> amf = amfsong::Write(converted.song);
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(amf.data()), std::streamsize(amf.size()));
  out.close();
  if (!out) {
    std::cerr << argv[2] << ": cannot be written\n";
    return 1;
  }
  std::cerr << argv[1] << ": " << module.channels << " channels, " << module.orders.size()
            << " positions played out into " << converted.song.patterns.size()
            << " patterns, looping back to pattern " << converted.loop_pattern << "; "
            << converted.losses.size() << " effects or samples not carried\n";
  return 0;
}
