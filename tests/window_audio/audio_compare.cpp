// Compares what the window's audio device played (a raw file of SDL's disk
// audio driver: signed 16-bit stereo at the device's rate) with the card's
// stream of a headless run (its audio.wav), resampled as the window
// resamples it. The two runs start their music at different card positions,
// so the card stream is tried behind each possible count of silent frames
// (its phase against the device's frames), aligned at the first sound, and
// compared over the given seconds from there.
//
// Usage: audio_compare CARD.wav DEVICE.raw DEVICE_RATE SECONDS
// Prints the best alignment and its largest difference; exit code 0 when
// that is at most 2 steps of 16 bits and the music compared is not silent.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numeric>
#include <vector>

#include "host/common/resampler.h"

namespace {

std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

constexpr int32_t kTolerance = 2;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: audio_compare CARD.wav DEVICE.raw DEVICE_RATE SECONDS\n");
    return 2;
  }
  std::vector<uint8_t> wav = ReadFile(argv[1]), raw = ReadFile(argv[2]);
  const uint32_t device_rate = uint32_t(std::atoi(argv[3]));
  const double seconds = std::atof(argv[4]);
  if (wav.size() < 44 || raw.size() < 4 || device_rate == 0) {
    std::fprintf(stderr, "audio_compare: missing or empty input\n");
    return 2;
  }
  pc::PlayFormat format;
  format.channels = uint8_t(wav[22]);
  format.rate = uint32_t(wav[24] | wav[25] << 8 | wav[26] << 16);
  format.sample_bytes = uint8_t(wav[34] / 8);
  const uint32_t frame_bytes = format.frame_bytes();
  const uint8_t silence = format.sample_bytes == 2 ? 0x00 : 0x80;

  // The card's music from its first sound on.
  size_t first = 44;
  while (first < wav.size() && wav[first] == silence) ++first;
  first -= (first - 44) % frame_bytes;
  std::vector<uint8_t> music(wav.begin() + long(first), wav.end());
  const uint32_t compared = uint32_t(seconds * device_rate);

  // The device's frames, and its first sound.
  std::vector<int16_t> device(raw.size() / 2);
  for (size_t i = 0; i < device.size(); ++i) device[i] = int16_t(uint16_t(raw[2 * i] | raw[2 * i + 1] << 8));
  size_t device_first = 0;
  while (device_first < device.size() && device[device_first] == 0) ++device_first;
  device_first -= device_first % 2;
  if (device_first / 2 + compared > device.size() / 2) {
    std::fprintf(stderr, "audio_compare: the device played no %.1f s of sound\n", seconds);
    return 1;
  }

  // The largest difference over `count` device frames from the first sound,
  // with the card's music behind `lead` silent frames; -1 when too short.
  const uint32_t phases = format.rate / std::gcd(format.rate, device_rate);
  auto compare = [&](uint32_t lead, uint32_t count, double* energy) -> int32_t {
    std::vector<uint8_t> input(size_t(lead) * frame_bytes, silence);
    size_t needed = size_t(double(count + 64) * format.rate / device_rate + lead + 64) * frame_bytes;
    input.insert(input.end(), music.begin(), music.begin() + long(std::min(needed, music.size())));
    host::Resampler resampler;
    resampler.Reset(format.rate, device_rate);
    uint32_t frames = 0;
    while (resampler.InputFrames(frames + 1) <= input.size() / frame_bytes) ++frames;
    std::vector<int16_t> expected(size_t(frames) * 2);
    resampler.Run(input.data(), format, expected.data(), frames);
    size_t expected_first = 0;
    while (expected_first < expected.size() && expected[expected_first] == 0) ++expected_first;
    expected_first -= expected_first % 2;
    if (expected_first / 2 + count > frames) return -1;
    int32_t largest = 0;
    double sum = 0;
    for (size_t i = 0; i < size_t(count) * 2; ++i) {
      int32_t a = expected[expected_first + i], b = device[device_first + i];
      largest = std::max(largest, std::abs(a - b));
      sum += double(b) * b;
    }
    if (energy) *energy = sum / (2.0 * count);
    return largest;
  };
  // Every phase is tried over a quarter second first (a card rate such as
  // the time constant's 22,222 Hz has thousands against 48,000 Hz), and the
  // whole span only where that part matches.
  const uint32_t glimpse = std::min(compared, device_rate / 4);
  std::vector<uint32_t> candidates;
  int32_t best_glimpse = INT32_MAX;
  uint32_t best_glimpse_lead = 0;
  for (uint32_t lead = 0; lead < phases; ++lead) {
    const int32_t largest = compare(lead, glimpse, nullptr);
    if (largest < 0) continue;
    if (largest <= kTolerance) candidates.push_back(lead);
    if (largest < best_glimpse) best_glimpse = largest, best_glimpse_lead = lead;
  }
  if (candidates.empty()) candidates.push_back(best_glimpse_lead);
  int32_t best = INT32_MAX;
  uint32_t best_silence = 0;
  double energy = 0;
  for (uint32_t lead : candidates) {
    double sum = 0;
    const int32_t largest = compare(lead, compared, &sum);
    if (largest >= 0 && largest < best) {
      best = largest;
      best_silence = lead;
      energy = sum;
    }
  }
  std::printf(
      "card %u Hz, %u-bit, %u channel(s); device %u Hz; best with %u silent card frames before the music: "
      "largest difference %d over %.1f s (RMS of the sound %.0f)\n",
      format.rate, 8 * format.sample_bytes, format.channels, device_rate, best_silence, best, seconds,
      std::sqrt(energy));
  return best <= kTolerance && energy > 1e4 ? 0 : 1;
}
