// The converter on a Scream Tracker 3 module of about 400 KB: 16 channels,
// 20 patterns with a note and an effect on most rows of every channel, and
// eight samples, seven 8-bit and one 16-bit, with the patterns' tracks more
// than the intro's memory holds, so that fitting it resamples them too. The goal: under a second a module.
//
//   build/bench_s3m_convert                        the conversion in memory
//   build/bench_s3m_convert --write /tmp/big.s3m   the module as a file, for
//   time build/modconvert /tmp/big.s3m /tmp/big.amf    and modrender
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "lib/tracker/convert.h"
#include "lib/tracker/files.h"
#include "s3m_writer.h"

namespace {

std::vector<uint8_t> BigModule() {
  s3m_writer::File f;
  s3m_writer::Enable(f, 16);
  f.format = 1;
  for (int s = 0; s < 8; ++s) {
    s3m_writer::Sample sample;
    sample.name = "tone " + std::to_string(s + 1);
    sample.wide = s == 7;  // one 16-bit sample; in the kit's 8 bits 304 KB of samples
    const int frames = sample.wide ? 10000 : 42000;
    for (int i = 0; i < frames; ++i) {
      int16_t v = int16_t(std::lround(20000 * std::sin(i * (s + 1) * M_PI / 64)));
      if (sample.wide) sample.bytes.push_back(uint8_t(v));
      sample.bytes.push_back(uint8_t(uint16_t(v) >> 8));
    }
    sample.loop = true;
    sample.loop_start = uint32_t(frames / 2);
    sample.loop_end = uint32_t(frames);
    f.samples.push_back(sample);
  }
  const uint8_t effects[][2] = {{4, 0x02},  {5, 0x03},  {6, 0x02},  {7, 0x08},  {8, 0x44},  {10, 0x37},
                                {11, 0x01}, {12, 0x01}, {15, 0x01}, {17, 0x03}, {18, 0x24}, {19, 0x83}};
  for (int p = 0; p < 20; ++p) {
    f.orders.push_back(uint8_t(p));
    f.AddPattern();
    for (int row = 0; row < 64; ++row)
      for (int c = 0; c < 16; ++c) {
        const int k = p * 1000 + row * 16 + c;
        if (k % 5 == 4) continue;
        const uint8_t* e = effects[k % 12];
        f.at(p, row, c) = {uint8_t((3 + k % 3) << 4 | k % 12), uint8_t(1 + c % 8), uint8_t(k % 65), e[0],
                           e[1]};
      }
  }
  return s3m_writer::Write(f);
}

void Convert(benchmark::State& state) {
  const std::vector<uint8_t> bytes = BigModule();
  for (auto _ : state) {
    std::ostringstream report;
    protracker::Conversion converted = protracker::ConvertModule("big.s3m", bytes, report);
    benchmark::DoNotOptimize(converted.song.patterns.size());
  }
  state.SetLabel(std::to_string(bytes.size()) + " bytes");
}
BENCHMARK(Convert)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--write") {
    protracker::WriteFile(argv[2], BigModule());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
