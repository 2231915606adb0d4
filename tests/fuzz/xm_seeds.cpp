// Writes the first inputs for modconvert's fuzzer on FastTracker 2 modules:
// small modules of 1, 4 and 8 channels whose cells carry the song's flow
// (jumps, breaks, pattern loops and delays, speed and BPM), the volume
// column, the effects the conversion follows tick by tick, and instruments
// with envelopes, sample maps, 16-bit and ping-pong samples.
#include <cstdio>
#include <string>
#include <vector>

#include "seed_file.h"
#include "xm_fixture.h"
#include "xm_writer.h"

namespace {

using xmfixture::At;

// A negative sustain or loop_start switches that feature off and stores index 0. The indices count
// points, not ticks: the volume envelope below sustains at point 1, which is tick 8, and loops
// over points 1 to 2, ticks 8 to 16.
xm::Envelope Envelope(std::vector<xm::Envelope::Point> points, int sustain, int loop_start, int loop_end) {
  xm::Envelope e;
  e.on = true;
  e.points = points;
  e.sustains = sustain >= 0;
  e.sustain = uint8_t(sustain < 0 ? 0 : sustain);
  e.loops = loop_start >= 0;
  e.loop_start = uint8_t(loop_start < 0 ? 0 : loop_start);
  e.loop_end = uint8_t(loop_end < 0 ? 0 : loop_end);
  return e;
}

bool Save(const std::string& path, const xm::Module& m, const xmwrite::WideSamples& wide = {}) {
  return SaveSeed(path, xmwrite::Write(m, wide));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: xm_seeds FOLDER\n");
    return 2;
  }
  std::string folder = argv[1];
  xm::Module notes = xmfixture::SmallModule(1, 4, 32);
  At(notes, 0, 0, 0) = {49, 1, 0x30, 0x0, 0x37};
  At(notes, 0, 4, 1) = {61, 1, 0xC4, 0x1, 0x08};
  At(notes, 0, 8, 2) = {xm::kKeyOff, 0, 0x62, 0x19, 0x21};
  At(notes, 0, 12, 3) = {37, 1, 0xF3, 0x3, 0x00};

  xm::Module flow = xmfixture::SmallModule(2, 4, 48);
  // Pattern 0 breaks at row 16 into row 12 of pattern 1, whose row 24 jumps back to order 0, so
  // straight play does not come to the third order or to the restart.
  flow.orders = {0, 1, 0};
  flow.restart = 1;
  flow.linear = false;
  flow.speed = 3;
  flow.bpm = 150;
  At(flow, 0, 0, 0) = {49, 1, 0, 0xF, 0x04};
  At(flow, 0, 2, 2) = {0, 0, 0, 0xE, 0x60};
  // This closes the loop opened by E60 on row 2 of the same channel: rows 2 to 5 play three times.
  At(flow, 0, 5, 2) = {0, 0, 0, 0xE, 0x62};
  At(flow, 0, 9, 1) = {0, 0, 0, 0xE, 0xE2};
  At(flow, 0, 16, 3) = {0, 0, 0, 0xD, 0x12};
  At(flow, 1, 18, 0) = {56, 1, 0, 0x10, 0x20};
  At(flow, 1, 20, 1) = {0, 0, 0, 0x11, 0x0F};
  At(flow, 1, 24, 0) = {0, 0, 0, 0xB, 0x00};

  xm::Module shaped = xmfixture::SmallModule(1, 8, 64);
  xm::Instrument& in = shaped.instruments[0];
  in.volume_envelope = Envelope({{0, 64}, {8, 20}, {16, 40}, {40, 0}}, 1, 1, 2);
  in.panning_envelope = Envelope({{0, 0}, {10, 64}}, -1, 0, 1);
  in.fadeout = 900;
  in.samples.push_back(xmfixture::Sine(64));
  // Index 1 is the sine just added, behind the sample SmallModule made. The sample map and the
  // wide points below must use the same index.
  in.samples[1].loop = xm::Loop::kPingPong;
  in.samples[1].relative_note = -5;
  in.samples[1].finetune = 40;
  // The notes of the cells below run from 20 to 76 in steps of 8, so those up to 36 keep their old
  // mapping and those from 44 play the second sample.
  for (int n = 40; n < xm::kNotes; ++n) in.sample_map[size_t(n)] = 1;
  xmwrite::WideSamples wide;
  // The outer list goes by instrument and the inner one by sample. The empty entry gives the first
  // sample no 16-bit points; the second has 64, as many as its sine.
  wide.points = {{{}, std::vector<int16_t>(64, 0)}};
  // The product leaves the 16-bit range from i = 33, where 32901 turns into -32635, so the wave
  // jumps between the extremes.
  for (size_t i = 0; i < 64; ++i) wide.points[0][1][i] = int16_t(i * 997);
  for (int c = 0; c < 8; ++c)
    At(shaped, 0, c * 4, c) = {uint8_t(20 + c * 8), 1, 0, uint8_t(0x14 + c % 3), 0x21};
  At(shaped, 0, 40, 5) = {0, 0, 0, 0x1B, 0x93};
  At(shaped, 0, 44, 6) = {0, 0, 0, 0x1D, 0x31};
  At(shaped, 0, 48, 7) = {0, 0, 0, 0x21, 0x15};

  xm::Module single = xmfixture::SmallModule(1, 1, 16);
  At(single, 0, 0, 0) = {1, 1, 0xB4, 0x4, 0x44};

  // The chain stops at the first file that fails, and those already written stay in the folder.
  bool ok = Save(folder + "/notes.xm", notes) && Save(folder + "/flow.xm", flow) &&
            Save(folder + "/shaped.xm", shaped, wide) && Save(folder + "/single.xm", single);
  if (!ok) {
    std::fprintf(stderr, "xm_seeds: cannot write into %s\n", folder.c_str());
    return 1;
  }
  std::printf("xm_seeds: 4 seeds\n");
  return 0;
}
