// Writes the fuzzer's seed corpus: small modules of every version, with
// shared tracks and samples, loops and an empty track, into the given folder.
#include <cstdio>
#include <string>

#include "module_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seed_writer FOLDER\n");
    return 2;
  }
  int written = 0;
  for (uint8_t version : {1, 8, 9, 10}) {
    amf::Layout m;
    m.version = version;
    // Channel counts follow the version: 4 for versions 1 and 8, 6 for 9 and 10. The patterns are
    // cut to the same count further down.
    m.channel_count = version >= 9 ? 6 : 4;
    m.panning = {-63, 63, 0, 10, -10, 20};
    // The first and third instruments both name sample 1. The second one's last value is FFFFh up
    // to version 9 and 0 in version 10.
    m.instruments = {{1, "a", 1, 64, 8448, 64, 8, 48},
                     {1, "b", 2, 32, 16000, 40, 0, version >= 10 ? 0u : 0xFFFFu},
                     {1, "c", 1, 64, 8000, 20, 0, 0},
                     {0, "", 0, 0, 0, 0, 0, 0}};
    m.patterns = {{1, 2, 0, 3, 1, 9}, {3, 3, 2, 1, 0, 0}};
    // Cut to four entries, the first pattern becomes 1, 2, 0, 3, so its 9, beyond the four entries
    // of the track map, reaches only versions 9 and 10.
    for (auto& p : m.patterns) p.resize(m.channel_count);
    m.track_map = {1, 2, 1, 0};
    m.tracks = {{{0, 60, 64}, {0, 0x80, 1}, {4, 0x88, 0x44}, {0xFF, 0xFF, 0xFF}},
                {{2, 0x8C, 0}, {0xFF, 0xFF, 0xFF}}};
    m.samples = {amf::SquareSample(64, 16), amf::SquareSample(32, 8)};
    std::string path = std::string(argv[1]) + "/seed-v" + std::to_string(version) + ".amf";
    if (!amf::SaveFile(path, amf::Write(m))) {
      std::fprintf(stderr, "seed_writer: cannot write %s\n", path.c_str());
      return 1;
    }
    ++written;
  }
  std::printf("seed_writer: %d seeds\n", written);
  return 0;
}
