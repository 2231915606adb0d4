// The FastTracker 2 converter on a busy module of about 400 KB: 8 channels,
// 40 patterns with a note on every other row of every channel, the volume
// column and effects the conversion follows tick by tick, and instruments
// with envelopes, fadeout and 16-bit samples (about 340 KB of sample data,
// which the conversion fits into the intro's memory). One conversion per
// iteration, as modconvert runs it. With --write PATH the program writes the
// module there instead, so that modconvert and modrender can be timed on it:
//   build/bench_xm_convert --write /tmp/busy.xm
//   time build/modconvert /tmp/busy.xm /tmp/busy.amf
//   time build/modrender /tmp/busy.xm /tmp/busy.wav
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "lib/tracker/convert.h"
#include "xm_fixture.h"
#include "xm_writer.h"

namespace {

constexpr int kChannels = 8, kPatterns = 40, kInstruments = 6;
constexpr size_t kSamplePoints = 28000;  // 16-bit: 56,000 bytes each

std::vector<uint8_t> BusyModule() {
  xm::Module m = xmfixture::SmallModule(kPatterns, kChannels);
  m.title = "busy";
  m.instruments.clear();
  xmwrite::WideSamples wide;
  for (int i = 0; i < kInstruments; ++i) {
    xm::Instrument in;
    in.name = "voice " + std::to_string(i + 1);
    in.samples.push_back(xmfixture::Sine(32));
    in.samples[0].loop_start = uint32_t(kSamplePoints / 2);
    in.samples[0].loop_length = uint32_t(kSamplePoints / 2);
    in.samples[0].loop = i % 2 ? xm::Loop::kForward : xm::Loop::kPingPong;
    std::vector<int16_t> points(kSamplePoints);
    for (size_t k = 0; k < points.size(); ++k)
      points[k] = int16_t(20000 * std::sin(double(k) * (0.05 + 0.01 * i)) * std::exp(-double(k) / 30000));
    wide.points.push_back({points});
    in.volume_envelope.on = true;
    in.volume_envelope.points = {{0, 0}, {4, 64}, {20, 40}, {60, 30}, {200, 0}};
    in.volume_envelope.sustains = true;
    in.volume_envelope.sustain = 3;
    in.panning_envelope.on = i % 3 == 0;
    in.panning_envelope.points = {{0, 32}, {30, 10}, {60, 54}};
    in.panning_envelope.loops = true;
    in.panning_envelope.loop_end = 2;
    in.fadeout = 1200;
    m.instruments.push_back(in);
  }
  const uint8_t effects[][2] = {{0x0, 0x37},  {0x1, 0x04},  {0x4, 0x46},  {0xA, 0x02}, {0x19, 0x21},
                                {0x10, 0x30}, {0x1D, 0x21}, {0x1B, 0x22}, {0xE, 0x92}, {0x21, 0x12}};
  for (int p = 0; p < kPatterns; ++p)
    for (int row = 0; row < 64; ++row)
      for (int c = 0; c < kChannels; ++c) {
        xm::Cell& cell = xmfixture::At(m, p, row, c);
        if ((row + c) % 2) continue;
        int k = (p * 7 + row * 3 + c) % 10;
        cell = {uint8_t(25 + (row * 5 + c * 7 + p) % 48), uint8_t(1 + (c + p) % kInstruments),
                uint8_t(row % 8 == 0   ? 0x10 + (row % 64)
                        : row % 8 == 4 ? 0x63
                                       : 0),
                effects[k][0], effects[k][1]};
        if (row % 16 == 14) cell.note = xm::kKeyOff;
      }
  return xmwrite::Write(m, wide);
}

void Convert(benchmark::State& state) {
  const std::vector<uint8_t> bytes = BusyModule();
  for (auto _ : state) {
    std::ostringstream report;
    protracker::Conversion converted = protracker::ConvertModule("busy.xm", bytes, report);
    benchmark::DoNotOptimize(converted.song.patterns.size());
  }
  state.counters["module_bytes"] = double(bytes.size());
}
BENCHMARK(Convert)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
    const std::vector<uint8_t> bytes = BusyModule();
    std::ofstream(argv[2], std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
