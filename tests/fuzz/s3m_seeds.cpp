// Writes the first inputs for the converter's fuzzer on Scream Tracker 3
// modules: small files of 1, 4 and 20 enabled channels, 8- and 16-bit,
// signed and unsigned, mono and stereo samples, and cells that carry the
// song's flow (skip and end markers, jumps, breaks, loops, delays) and the
// effects with their shared memory.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "s3m_writer.h"
#include "seed_file.h"

namespace {

using s3m::Cell;

// The effect letter becomes its place in the alphabet, so 'D' is stored as 4 and 'S' as 19, while
// 0 stays 0 for a cell without an effect. Volume comes last here so that it can be left out, but
// third in the Cell.
Cell At(uint8_t note, uint8_t instrument, char effect, uint8_t param, uint8_t volume = s3m::kNoVolume) {
  return {note, instrument, volume, effect ? uint8_t(effect - 'A' + 1) : uint8_t(0), param};
}

s3m_writer::File WithSamples(int channels, int patterns) {
  s3m_writer::File f;
  s3m_writer::Enable(f, channels);
  f.samples.push_back(s3m_writer::LoopingSine());
  s3m_writer::Sample wide;
  wide.name = "wide stereo";
  wide.wide = wide.stereo = true;
  // The product wraps at 256, so byte 7 is 259 - 256 = 3. The 64 bytes make 16 frames of two
  // 16-bit values.
  for (int i = 0; i < 64; ++i) wide.bytes.push_back(uint8_t(i * 37));
  wide.c2spd = 22050;
  f.samples.push_back(wide);
  s3m_writer::Sample organ;
  organ.type = 2;
  organ.name = "organ";
  f.samples.push_back(organ);
  for (int p = 0; p < patterns; ++p) f.AddPattern();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: s3m_seeds FOLDER\n");
    return 2;
  }
  std::string folder = argv[1];
  s3m_writer::File notes = WithSamples(4, 1);
  notes.orders = {0};
  notes.at(0, 0, 0) = At(0x40, 1, 0, 0);
  notes.at(0, 8, 1) = At(0x52, 2, 'D', 0x04, 32);
  // A zero parameter recalls the channel's last one, here the 04 that D left on the row before.
  notes.at(0, 9, 1) = At(s3m::kNoNote, 0, 'E', 0x00);
  notes.at(0, 16, 2) = At(0x60, 1, 'G', 0x10);
  notes.at(0, 24, 3) = At(s3m::kNoteCut, 0, 'Q', 0x42);

  s3m_writer::File flow = WithSamples(4, 2);
  // The skip marker is passed over and the end marker stops the list, so the last 0 lies beyond
  // the song's end.
  flow.orders = {0, s3m::kSkipOrder, 1, s3m::kEndOrder, 0};
  flow.format = 2;
  flow.flags = 0x40;
  flow.speed = 3;
  flow.tempo = 150;
  flow.at(0, 0, 0) = At(0x40, 1, 'A', 0x04);
  flow.at(0, 4, 2) = At(s3m::kNoNote, 0, 'S', 0xB0);
  // Together with SB0 on row 4 of the same channel, this repeats rows 4 to 7 twice, so they play
  // three times.
  flow.at(0, 7, 2) = At(s3m::kNoNote, 0, 'S', 0xB2);
  flow.at(0, 10, 1) = At(s3m::kNoNote, 0, 'S', 0xE2);
  // The parameter is read as decimal digits, so pattern 1 is entered at row 12, ahead of its cells
  // on rows 18 to 24.
  flow.at(0, 16, 3) = At(s3m::kNoNote, 0, 'C', 0x12);
  flow.at(1, 18, 0) = At(0x45, 1, 'L', 0x20);
  flow.at(1, 20, 1) = At(s3m::kNoNote, 0, 'T', 0x7D);
  flow.at(1, 24, 0) = At(s3m::kNoNote, 0, 'B', 0x00);

  s3m_writer::File wide = WithSamples(20, 1);
  wide.orders = {0};
  wide.pans.assign(32, 0x27);
  // The cells step down a diagonal from row 0, channel 4 to row 60, channel 19. Notes stay within
  // twelve semitones of one octave and effects run from H to S; the last cell, c = 15, has note
  // 0x33 and effect K.
  for (int c = 0; c < 16; ++c)
    wide.at(0, c * 4, c + 4) = At(uint8_t(0x30 + c % 12), 1, char('H' + c % 12), 0x21);

  s3m_writer::File single = WithSamples(1, 1);
  single.orders = {0};
  single.master = 0x30;
  single.at(0, 0, 0) = At(0x40, 1, 'U', 0x44);
  single.at(0, 1, 0) = At(s3m::kNoNote, 0, 'X', 0x40);

  bool ok = SaveSeed(folder + "/notes.s3m", s3m_writer::Write(notes)) &&
            SaveSeed(folder + "/flow.s3m", s3m_writer::Write(flow)) &&
            SaveSeed(folder + "/wide.s3m", s3m_writer::Write(wide)) &&
            SaveSeed(folder + "/single.s3m", s3m_writer::Write(single));
  if (!ok) {
    std::fprintf(stderr, "s3m_seeds: cannot write into %s\n", folder.c_str());
    return 1;
  }
  std::printf("s3m_seeds: 4 seeds\n");
  return 0;
}
