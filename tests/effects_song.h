// Two songs built in code for listening, kit tests and benchmarks:
//  - EffectsSong: every event and effect in turn on channel 0, over a plain
//    sine, so each one is plain to hear and to see in a frequency plot; a bass
//    on channel 1 keeps the beat. Its length in ticks is given below.
//  - BusySong: four channels with a note on every row and effects running,
//    the load of a busy four-channel tracker song.
#pragma once

#include <cmath>
#include <vector>

#include "kit/player.h"
#include "module_writer.h"

namespace songs {

using amf::Event;

// One cycle every 32 bytes: 264 Hz at note 60 and 8,448 Hz.
inline std::vector<uint8_t> SineSample(size_t length, size_t period = 32, double amplitude = 110) {
  std::vector<uint8_t> s(length);
  for (size_t i = 0; i < length; ++i)
    s[i] = uint8_t(128 + std::lround(amplitude * std::sin(2 * M_PI * double(i) / double(period))));
  return s;
}

// A decaying noise burst, for a drum.
inline std::vector<uint8_t> NoiseSample(size_t length) {
  std::vector<uint8_t> s(length);
  uint32_t x = 12345;
  for (size_t i = 0; i < length; ++i) {
    x = x * 1103515245 + 12345;
    double envelope = 1.0 - double(i) / double(length);
    s[i] = uint8_t(128 + std::lround(100 * envelope * (double((x >> 16) & 255) / 127.5 - 1)));
  }
  return s;
}

inline Event N(uint8_t row, uint8_t note, uint8_t volume = 0xFF) { return {row, note, volume}; }
inline Event E(uint8_t row, uint8_t effect, uint8_t argument = 0) { return {row, effect, argument}; }

// Pattern 0 at speed 6, tempo 125 (rows 0-59, row 48 held 3 rows more),
// rows 60-62 at speed 3, tempo 150, broken at row 62; pattern 1 to its row 16
// and a jump to pattern 2, which plays whole; then the song ends.
constexpr uint32_t kEffectsSongTicksAt50 = (60 + 3) * 6;
constexpr uint32_t kEffectsSongTicksAt60 = 3 * 3 + 17 * 3 + 64 * 3;

inline amf::Song EffectsSong() {
  amf::Song song;
  song.version = 9;
  song.channel_count = 2;
  song.panning = {-63, 63};  // the lead on the left, the bass and drums on the right
  song.instruments = {{1, "sine", 1, 4096, 8448, 48, 0, 4096},
                      {1, "bass", 2, 4096, 8448, 40, 0, 4096},
                      {1, "drum", 3, 3000, 8448, 64, 0, 0}};
  song.samples = {SineSample(4096), SineSample(4096, 64, 90), NoiseSample(3000)};
  std::vector<Event> lead = {
      E(0, kEffectInstrument, 0),
      N(0, 60),  // 264 Hz, rows 0-3
      N(4, 60),
      E(4, kEffectPortamentoUp, 8),
      E(5, kEffectPortamentoUp, 8),  // up to period 268
      E(6, kEffectPortamentoUp, 8),
      E(7, kEffectPortamentoUp, 8),
      N(8, 60),
      E(8, kEffectPortamentoDown, 8),
      E(9, kEffectPortamentoDown, 8),
      E(10, kEffectPortamentoDown, 8),
      E(11, kEffectPortamentoDown, 8),
      N(12, 60),
      E(13, kEffectTonePortamento, 0x18),
      N(13, 72),  // glides to 528 Hz within row 14
      E(14, kEffectTonePortamento),
      E(15, kEffectTonePortamento),
      N(16, 60),
      E(16, kEffectVibrato, 0x48),
      E(17, kEffectVibrato),
      E(18, kEffectVibrato),
      E(19, kEffectVibrato),
      E(20, kEffectVibratoSlide, 0x02),
      E(21, kEffectVibratoSlide, 0x02),
      E(22, kEffectVibratoSlide, 0x02),
      E(23, kEffectVibratoSlide, 0x02),
      N(24, 67, 48),
      E(24, kEffectTremolo, 0x6C),
      E(25, kEffectTremolo),
      E(26, kEffectTremolo),
      E(27, kEffectTremolo),
      N(28, 60),
      E(28, kEffectArpeggio, 0x47),
      E(29, kEffectArpeggio, 0x47),  // a major chord
      E(30, kEffectArpeggio, 0x37),
      E(31, kEffectArpeggio, 0x37),  // a minor one
      N(32, 64),
      E(32, kEffectRetrigger, 2),
      E(33, kEffectRetrigger, 3),
      N(34, 0x7F, 30),  // 64 again
      N(36, 67),
      E(36, kEffectNoteCut, 2),
      N(37, 67, 48),
      E(37, kEffectNoteCut, 3),
      E(38, kEffectNoteDelay, 3),
      N(38, 72, 48),
      E(39, kEffectNoteDelay, 1),
      N(39, 60, 48),
      N(40, 60, 48),
      E(41, kEffectFineVolumeSlide, 0x08),
      E(42, kEffectFineVolumeSlide, 0x08),
      E(43, kEffectFineVolumeSlide, 0x80),
      N(44, 60, 48),
      E(45, kEffectFinePortamento, 0x0C),
      E(46, kEffectFinePortamento, 0x0C),
      E(47, kEffectFinePortamento, 0xC0),
      N(48, 65),
      E(48, kEffectPatternDelay, 3),  // one row that lasts four
      N(49, 60, 20),
      E(50, kEffectVolume, 48),
      E(50, kEffectPanning, 0xC1),
      E(51, kEffectPanning, 0x3F),
      E(52, kEffectPanning, 0),
      E(52, kEffectSampleOffset, 0x08),
      N(52, 60),
      N(53, 62),
      E(53, kEffectSampleOffset),
      E(54, kEffectInstrument, 2),
      N(54, 60),
      E(55, kEffectInstrument, 0),
      N(55, 60),
      E(56, kEffectVolumeSlide, 0x04),
      E(57, kEffectVolumeSlide, 0x04),
      E(58, kEffectVolumeSlide, 0x40),
      E(59, kEffectVolumeSlide, 0x40),
      E(60, kEffectSpeed, 3),
      E(60, kEffectTempo, 150),
      N(60, 72),
      N(61, 67),
      N(62, 64),
      E(62, kEffectPatternBreak),
  };
  std::vector<Event> bass;
  for (uint8_t row = 0; row < 60; row += 4) bass.push_back(N(row, 36, 40));
  song.patterns.push_back({lead, bass});

  // Pattern 1: a tune with tone portamento and volume slide, vibrato with
  // volume slide, and a jump after row 16.
  std::vector<Event> tune = {
      E(0, kEffectInstrument, 0),
      N(0, 64, 48),
      N(4, 67),
      E(6, kEffectTonePortamento, 0x08),
      N(6, 72),
      E(7, kEffectTonePortamentoSlide, 0x01),
      E(8, kEffectTonePortamentoSlide, 0x01),
      N(10, 71, 48),
      E(11, kEffectVibratoSlide, 0x01),
      E(12, kEffectVibrato, 0x6A),
      E(13, kEffectVibratoSlide, 0x01),
      N(14, 67, 48),
      E(16, kEffectJump, 2),
  };
  std::vector<Event> drums = {E(0, kEffectInstrument, 2), N(0, 60), N(4, 60), N(8, 60), N(12, 60), N(16, 60)};
  song.patterns.push_back({tune, drums});

  // Pattern 2: the end, a falling line that fades out.
  std::vector<Event> coda = {E(0, kEffectInstrument, 0)};
  const uint8_t line[] = {72, 71, 69, 67, 65, 64, 62, 60};
  for (uint8_t i = 0; i < 8; ++i) {
    coda.push_back(N(uint8_t(i * 8), line[i], uint8_t(48 - i * 5)));
    coda.push_back(E(uint8_t(i * 8 + 1), kEffectVibrato, 0x34));
  }
  coda.push_back(E(63, kEffectVolumeSlide, 0x0F));
  song.patterns.push_back({coda, {E(0, kEffectInstrument, 1), N(0, 36, 40), N(32, 43, 40)}});
  return song;
}

inline amf::Song BusySong() {
  amf::Song song;
  song.version = 8;
  song.channel_count = 4;
  song.instruments = {{1, "sine", 1, 8192, 8448, 48, 0, 8192},
                      {1, "bass", 2, 8192, 8448, 40, 1024, 8192},
                      {1, "drum", 3, 3000, 16000, 64, 0, 0}};
  song.samples = {SineSample(8192), SineSample(8192, 64, 90), NoiseSample(3000)};
  const uint8_t chord[4][4] = {{60, 64, 67, 72}, {57, 60, 64, 69}, {53, 57, 60, 65}, {55, 59, 62, 67}};
  const uint8_t effects[] = {kEffectVibrato,      kEffectArpeggio, kEffectVolumeSlide,
                             kEffectPortamentoUp, kEffectTremolo,  kEffectPortamentoDown};
  for (int p = 0; p < 4; ++p) {
    std::vector<std::vector<Event>> pattern(4);
    for (uint8_t c = 0; c < 4; ++c) {
      pattern[c].push_back(E(0, kEffectInstrument, c == 3 ? 2 : c == 0 ? 1 : 0));
      for (uint8_t row = 0; row < 64; ++row) {
        uint8_t note = uint8_t(chord[p][(row / 2 + c) % 4] - (c == 0 ? 24 : 0));
        pattern[c].push_back(N(row, note, 40));
        if (c != 3) pattern[c].push_back(E(row, effects[(row + c) % 6], row % 2 ? 0x37 : 0x24));
      }
    }
    song.patterns.push_back(pattern);
  }
  return song;
}

}  // namespace songs
