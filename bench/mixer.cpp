// The mixer's cost: four voices of 8-bit samples, looping, panned as a
// four-channel module pans them, mixed for one second of output per
// iteration at 44,100 Hz 16-bit stereo and at 22,050 Hz 8-bit mono.
//
// Instructions per second of audio:
//   valgrind --tool=callgrind --toggle-collect='MixerRender*' build/bench_mixer
// then the Ir total divided by the iterations (10 per format, one filter at a time:
// --benchmark_filter=Stereo16 or --benchmark_filter=Mono8).
#include "kit/mixer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "machine_fixture.h"

namespace {

void MixOneSecond(benchmark::State& state, MixerFormat format) {
  TestMachine machine;
  std::vector<uint8_t> samples[4];
  for (int v = 0; v < 4; ++v) {
    samples[v].resize(15800);
    for (size_t i = 0; i < samples[v].size(); ++i) {
      samples[v][i] = uint8_t(128 + std::lround(90 * std::sin(double(i) * (0.05 + 0.02 * v))));
    }
  }
  MixerStart(format);
  VoicesStart();
  MixerSetChannels(4);
  static const int8_t kPanning[4] = {-63, 63, 63, -63};
  static const int kNotes[4] = {48, 55, 60, 67};
  for (uint8_t v = 0; v < 4; ++v) {
    VoiceSetPanning(v, kPanning[v]);
    VoiceSetVolume(v, uint8_t(64 - 8 * v));
    VoiceSetRate(v, uint32_t(8448.0 * std::pow(2.0, (kNotes[v] - 60) / 12.0) * 65536));
    VoiceStart(v, samples[v].data(), uint32_t(samples[v].size()), 1000, uint32_t(samples[v].size()), 0);
  }
  std::vector<uint8_t> out(size_t(format.rate) * MixerFrameBytes());
  for (auto _ : state) {
    MixerRender(out.data(), format.rate);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * format.rate);
  VoicesStop();
  MixerStop();
}

void Stereo16(benchmark::State& state) { MixOneSecond(state, {44100, 2, true, true}); }
void Mono8(benchmark::State& state) { MixOneSecond(state, {22050, 1, false, true}); }

BENCHMARK(Stereo16)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(Mono8)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
