// synthsamples DIR: synthesises the song's instruments and writes them into
// DIR as 8-bit mono WAV files (content/music/samples/, committed as written),
// then prints each file's rate and loop as content/music/song.txt declares
// them.
//
// The pitched instruments are recorded at 16,744 Hz with 64 bytes to a cycle
// of their fundamental, so that at note 60 they sound middle C (261.6 Hz);
// the drums at 22,050 Hz, playing as recorded at note 60. Every waveform is
// summed from its harmonics up to a limit, so that the mixer's stepping at
// high notes folds back little; most are then soft-clipped (tanh) for a
// denser sound at their peak, which adds little above the limit. A sustained
// instrument ends in a loop of whole cycles of every oscillator in it,
// starting just after a rising zero crossing; an unlooped one fades to the
// zero level in its last bytes.
// Everything is deterministic: the noise comes from a fixed generator.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "lib/sound/wav8.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kPitchedRate = 16744;  // 64 x 261.625 Hz
constexpr uint32_t kDrumRate = 22050;
constexpr double kCycle = 64.0;  // bytes to a cycle at note 60

struct Noise {
  uint32_t state;
  double Next() {  // uniform in -1..1
    state = state * 1664525u + 1013904223u;
    return double(state >> 8) / double(1 << 23) - 1.0;
  }
};

// A two-pole filter after the audio cookbook's formulas.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  static Biquad Make(const char* kind, double freq, double rate, double q) {
    double w = 2 * kPi * freq / rate, c = std::cos(w), alpha = std::sin(w) / (2 * q);
    Biquad f;
    double a0 = 1 + alpha;
    if (std::string(kind) == "high") {
      f.b0 = (1 + c) / 2, f.b1 = -(1 + c), f.b2 = (1 + c) / 2;
    } else if (std::string(kind) == "band") {
      f.b0 = alpha, f.b1 = 0, f.b2 = -alpha;
    } else {  // low
      f.b0 = (1 - c) / 2, f.b1 = 1 - c, f.b2 = (1 - c) / 2;
    }
    f.b0 /= a0, f.b1 /= a0, f.b2 /= a0;
    f.a1 = -2 * c / a0, f.a2 = (1 - alpha) / a0;
    return f;
  }
  double Run(double x) {
    double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    return y;
  }
};

// Band-limited waveforms of a phase in cycles, from their harmonics 1..limit.
double Saw(double phase, int limit, double rolloff = 1.0) {
  double sum = 0;
  for (int k = 1; k <= limit; ++k) sum += std::sin(2 * kPi * k * phase) / std::pow(k, rolloff);
  return sum * 2 / kPi;
}

double Square(double phase, int limit) {
  double sum = 0;
  for (int k = 1; k <= limit; k += 2) sum += std::sin(2 * kPi * k * phase) / k;
  return sum * 4 / kPi;
}

double Pulse(double phase, double duty, int limit) {
  double sum = 0;
  for (int k = 1; k <= limit; ++k) sum += std::sin(kPi * k * duty) * std::cos(2 * kPi * k * phase) / k;
  return sum * 2 / kPi;
}

struct Instrument {
  const char* file;
  uint32_t rate;
  std::vector<double> wave;
  uint32_t loop_start = 0, loop_end = 0;
};

// A sustained sound: `sound(n)` for byte n, periodic with `loop_length`
// from `steady` on. The loop begins at the first rising zero crossing from
// `steady` and the sample ends with it. The offset that soft-clipping leaves
// in the loop is taken out, fading in from the start, so that the voice
// holds no constant level to step by when it starts or stops.
Instrument Looped(const char* file, size_t steady, size_t loop_length,
                  const std::function<double(size_t)>& sound) {
  Instrument in{file, kPitchedRate, {}};
  size_t start = steady;
  while (!(sound(start - 1) < 0 && sound(start) >= 0)) ++start;
  double offset = 0;
  for (size_t n = start; n < start + loop_length; ++n) offset += sound(n) / double(loop_length);
  for (size_t n = 0; n < start + loop_length; ++n)
    in.wave.push_back(sound(n) - offset * std::min(1.0, double(n) / double(steady)));
  in.loop_start = uint32_t(start);
  in.loop_end = uint32_t(start + loop_length);
  return in;
}

// A sound that dies away: its last 64 bytes fade to the zero level.
Instrument OneShot(const char* file, uint32_t rate, size_t length,
                   const std::function<double(size_t)>& sound) {
  Instrument in{file, rate, {}};
  for (size_t n = 0; n < length; ++n) in.wave.push_back(sound(n));
  for (size_t n = 0; n < 64 && n < length; ++n) in.wave[length - 1 - n] *= double(n) / 64;
  return in;
}

double Seconds(size_t n, uint32_t rate) { return double(n) / rate; }

Instrument Kick() {
  Noise noise{0x4B1C};
  double phase = 0;
  std::vector<double> wave;
  for (size_t n = 0; n < size_t(kDrumRate * 0.36); ++n) {
    double t = Seconds(n, kDrumRate);
    double freq = 48 + 150 * std::exp(-t / 0.035) + 400 * std::exp(-t / 0.004);
    phase += freq / kDrumRate;
    double body = std::sin(2 * kPi * phase) * (std::exp(-t / 0.22) * 0.85 + 0.15 * std::exp(-t / 0.05));
    double click = noise.Next() * std::exp(-t / 0.0015) * 0.6;
    wave.push_back(std::tanh(3.0 * (body + click)));
  }
  return OneShot("kick.wav", kDrumRate, wave.size(), [&](size_t n) { return wave[n]; });
}

Instrument Snare() {
  Noise noise{0x5A4E};
  Biquad high = Biquad::Make("high", 1800, kDrumRate, 0.7);
  Biquad low = Biquad::Make("low", 9000, kDrumRate, 0.7);
  std::vector<double> wave;
  double phase = 0;
  for (size_t n = 0; n < size_t(kDrumRate * 0.28); ++n) {
    double t = Seconds(n, kDrumRate);
    phase += (175 + 60 * std::exp(-t / 0.01)) / kDrumRate;
    double tone = (std::sin(2 * kPi * phase) + 0.5 * std::sin(2 * kPi * phase * 1.86)) * std::exp(-t / 0.045);
    double hiss = low.Run(high.Run(noise.Next())) * std::exp(-t / 0.075) * 1.6;
    wave.push_back(std::tanh(2.2 * (0.7 * tone + hiss)));
  }
  return OneShot("snare.wav", kDrumRate, wave.size(), [&](size_t n) { return wave[n]; });
}

// Six detuned squares and noise, as the classic drum machines' cymbals.
std::vector<double> Metal(size_t length, double decay, double cutoff, uint32_t seed) {
  static const double kFreqs[6] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
  Noise noise{seed};
  Biquad band = Biquad::Make("band", 8500, kDrumRate, 0.9);
  Biquad high = Biquad::Make("high", cutoff, kDrumRate, 0.7);
  std::vector<double> wave;
  for (size_t n = 0; n < length; ++n) {
    double t = Seconds(n, kDrumRate), metal = 0;
    for (double f : kFreqs) metal += std::fmod(t * f * 1.7, 1.0) < 0.5 ? 1 : -1;
    double x = high.Run(band.Run(metal / 6 + noise.Next() * 0.9));
    wave.push_back(x * std::exp(-t / decay) * std::min(1.0, t / 0.0005));
  }
  double peak = 0;
  for (double x : wave) peak = std::max(peak, std::abs(x));
  for (double& x : wave) x = std::tanh(1.4 * x / peak);
  return wave;
}

Instrument ClosedHat() {
  std::vector<double> wave = Metal(size_t(kDrumRate * 0.09), 0.026, 6500, 0x4A7);
  return OneShot("hatclose.wav", kDrumRate, wave.size(), [&](size_t n) { return wave[n]; });
}

Instrument OpenHat() {
  std::vector<double> wave = Metal(size_t(kDrumRate * 0.34), 0.11, 6000, 0x09E7);
  return OneShot("hatopen.wav", kDrumRate, wave.size(), [&](size_t n) { return wave[n]; });
}

Instrument Crash() {
  std::vector<double> wave = Metal(size_t(kDrumRate * 0.95), 0.38, 3800, 0xC2A5);
  return OneShot("crash.wav", kDrumRate, wave.size(), [&](size_t n) { return wave[n]; });
}

Instrument Tom() {
  Noise noise{0x707};
  std::vector<double> wave;
  double phase = 0;
  for (size_t n = 0; n < size_t(kDrumRate * 0.3); ++n) {
    double t = Seconds(n, kDrumRate);
    phase += (110 + 70 * std::exp(-t / 0.04)) / kDrumRate;
    double body = std::sin(2 * kPi * phase) * std::exp(-t / 0.14);
    wave.push_back(std::tanh(1.8 * (body + noise.Next() * 0.25 * std::exp(-t / 0.01))));
  }
  return OneShot("tom.wav", kDrumRate, wave.size(), [&](size_t n) { return wave[n]; });
}

// A saw with a little square under it through a low-pass whose cutoff falls
// from the 24th harmonic to the 5th: the pluck of a synth bass.
Instrument Bass() {
  const size_t steady = 64 * 40;
  auto cutoff = [](size_t n) { return 4.5 + 22 * std::exp(-double(std::min(n, size_t(64 * 36))) / 700.0); };
  return Looped("bass.wav", steady, 64 * 4, [&](size_t n) {
    double phase = double(n) / kCycle, kc = cutoff(n), sum = 0;
    for (int k = 1; k <= 28; ++k) {
      double amplitude = (1.0 / k + (k % 2 ? 0.4 / k : 0)) / std::sqrt(1 + std::pow(k / kc, 4));
      sum += amplitude * std::sin(2 * kPi * k * phase);
    }
    double level =
        std::min(1.0, double(n) / 12) * (0.9 + 0.1 * std::exp(-double(std::min(n, steady)) / 900.0));
    return std::tanh(2.0 * sum) * level;
  });
}

// Two pulses of 35 % duty, 255 and 257 cycles to the loop of 16,384 bytes:
// a detune of 7 cents each way, with a little brightness at the start,
// driven hard into the tanh so that the beating of the two pulses does not
// thin the level: the lead carries the song at volume 64.
Instrument Lead() {
  const size_t loop = 16384;
  return Looped("lead.wav", 64 * 24, loop, [&](size_t n) {
    double t = double(n) / loop;
    double tone = 0.5 * Pulse(t * 255, 0.35, 18) + 0.5 * Pulse(t * 257, 0.35, 18);
    double bright =
        Saw(double(n) / kCycle, 18) * 0.12 * std::exp(-double(std::min(n, size_t(64 * 24))) / 300.0);
    double attack = std::min(1.0, double(n) / 24);
    return std::tanh(3.6 * (tone + bright)) * attack;
  });
}

// Root, fifth and octave, each two soft saws a few cents apart: a power
// chord pad that fits any chord, the arpeggios bringing the third.
Instrument Pad() {
  const size_t loop = 8192;
  return Looped("pad.wav", 64 * 56, loop, [&](size_t n) {
    double t = double(n) / loop, sum = 0;
    const struct {
      double cycles;
      double level;
      int limit;
    } kVoices[] = {{127, 0.5, 20},  {129, 0.5, 20}, {191, 0.35, 13},
                   {193, 0.35, 13}, {255, 0.2, 10}, {257, 0.2, 10}};
    for (const auto& v : kVoices) sum += v.level * Saw(t * v.cycles, v.limit, 1.4);
    double attack = std::min(1.0, double(n) / (64 * 50));
    return std::tanh(1.8 * sum) * attack * attack;
  });
}

// A plain square of 15 harmonics: the chip voice of the arpeggios.
Instrument Chip() {
  return Looped("chip.wav", 64 * 6, 64, [&](size_t n) {
    double attack = std::min(1.0, double(n) / 8);
    double bright = 1 + 0.12 * std::exp(-double(std::min(n, size_t(384))) / 100.0);
    return 0.85 * Square(double(n) / kCycle, 15) * attack * bright;
  });
}

// Frequency modulation at 3.5 times the fundamental whose depth dies away:
// a bell for the quiet part.
Instrument Bell() {
  const size_t length = size_t(kPitchedRate * 1.1);
  return OneShot("bell.wav", kPitchedRate, length, [&](size_t n) {
    double t = Seconds(n, kPitchedRate), phase = double(n) / kCycle;
    double index = 2.2 * std::exp(-t / 0.25) + 0.3;
    double x = std::sin(2 * kPi * phase + index * std::sin(2 * kPi * 3.5 * phase));
    return x * std::exp(-t / 0.45) * std::min(1.0, double(n) / 16);
  });
}

// To 8 bits around 80h, normalised so that the loudest byte is 01h or FFh:
// the whole 8-bit range, the song's volumes setting the balance.
std::vector<uint8_t> Quantise(const std::vector<double>& wave) {
  double peak = 1e-9;
  for (double x : wave) peak = std::max(peak, std::abs(x));
  std::vector<uint8_t> out;
  for (double x : wave) out.push_back(uint8_t(std::clamp(std::lround(128 + 127 * x / peak), 1L, 255L)));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: synthsamples DIR\n");
    return 2;
  }
  const Instrument instruments[] = {Kick(), Snare(), ClosedHat(), OpenHat(), Crash(), Tom(),
                                    Bass(), Lead(),  Pad(),       Chip(),    Bell()};
  size_t total = 0;
  for (const Instrument& in : instruments) {
    wav8::Sample sample{in.rate, Quantise(in.wave), in.loop_start, in.loop_end};
    std::string path = std::string(argv[1]) + "/" + in.file;
    if (!wav8::Write(path, sample)) {
      std::fprintf(stderr, "synthsamples: cannot write %s\n", path.c_str());
      return 1;
    }
    total += sample.data.size();
    if (in.loop_end)
      std::printf("%-13s %5zu bytes  rate %u  loop %u..%u\n", in.file, sample.data.size(), in.rate,
                  in.loop_start, in.loop_end);
    else
      std::printf("%-13s %5zu bytes  rate %u  loop none\n", in.file, sample.data.size(), in.rate);
  }
  std::printf("%zu bytes in all\n", total);
  return 0;
}
