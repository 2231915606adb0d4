// Writes the first inputs for modconvert's fuzzer: small ProTracker modules
// of 1, 4 and 8 channels whose cells carry the effects the converter plays
// out (jumps, breaks, pattern loops, speed and tempo) and those it maps.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "lib/tracker/protracker.h"
#include "seed_file.h"

namespace {

using protracker::Cell;
using protracker::Module;

// Builds a module whose patterns hold only empty cells, each pattern sized as rows times channels,
// so callers must set the orders and place the notes themselves.
Module WithSine(int channels, int patterns) {
  Module m;
  m.title = "seed";
  m.channels = channels;
  protracker::Sample& s = m.samples[0];
  s.name = "sine";
  // 32 steps of pi/16 make exactly one period, peaking at 120 when i is 8, so looping all 32 bytes
  // joins without a jump.
  for (int i = 0; i < 32; ++i) s.data.push_back(int8_t(std::lround(120 * std::sin(i * M_PI / 16))));
  s.loop_length = 32;
  m.samples[1].name = "noise";
  // The product wraps into a signed byte: i = 4 gives 148, stored as -108.
  for (int i = 0; i < 64; ++i) m.samples[1].data.push_back(int8_t(i * 37));
  m.samples[1].finetune = -3;
  for (int p = 0; p < patterns; ++p) m.patterns.emplace_back(size_t(protracker::kRows * channels));
  return m;
}

bool Save(const std::string& path, const Module& m) { return SaveSeed(path, protracker::Write(m)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: protracker_seeds FOLDER\n");
    return 2;
  }
  std::string folder = argv[1];
  Module notes = WithSine(4, 1);
  notes.orders = {0};
  notes.at(0, 0, 0) = {254, 1, 0, 0};
  notes.at(0, 32, 1) = {170, 2, 0xC, 0x30};

  Module flow = WithSine(4, 2);
  flow.orders = {0, 1, 0};
  flow.restart = 1;
  flow.at(0, 0, 0) = {428, 1, 0xF, 0x03};
  flow.at(0, 1, 1) = {0, 0, 0xF, 0x7D};
  // E60 marks row 4 and E62 on row 7 of the same channel repeats from there twice, so rows 4 to 7
  // play three times.
  flow.at(0, 4, 2) = {0, 0, 0xE, 0x60};
  flow.at(0, 7, 2) = {0, 0, 0xE, 0x62};
  // The break's parameter is read as decimal digits, so 0x12 enters the next pattern at row 12,
  // ahead of its cells on rows 18 to 24.
  flow.at(0, 16, 3) = {0, 0, 0xD, 0x12};
  flow.at(1, 18, 0) = {320, 2, 0x3, 0x08};
  flow.at(1, 20, 1) = {0, 0, 0xA, 0x0F};
  flow.at(1, 24, 0) = {0, 0, 0xB, 0x00};

  Module wide = WithSine(8, 1);
  wide.orders = {0};
  // Channel c starts on row 4c with effect c: channel 3 gets effect 3 on row 12.
  for (int c = 0; c < 8; ++c)
    wide.at(0, c * 4, c) = {uint16_t(protracker::kPeriods[c * 4]), 1, uint8_t(c), 0x21};
  wide.at(0, 40, 5) = {0, 0, 0xE, 0x93};
  wide.at(0, 48, 6) = {0, 0, 0x9, 0x01};

  Module single = WithSine(1, 1);
  single.orders = {0};
  single.at(0, 0, 0) = {856, 1, 0x4, 0x44};

  // The first failed save stops the rest.
  bool ok = Save(folder + "/notes.mod", notes) && Save(folder + "/flow.mod", flow) &&
            Save(folder + "/wide.mod", wide) && Save(folder + "/single.mod", single);
  if (!ok) {
    std::fprintf(stderr, "protracker_seeds: cannot write into %s\n", folder.c_str());
    return 1;
  }
  std::printf("protracker_seeds: 4 seeds\n");
  return 0;
}
