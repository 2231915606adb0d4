// The player and the mixer together on a busy four-channel song (a note on
// every row of every channel, effects running on three), one second of audio
// per iteration, mixed in the stretches of a poll once per displayed frame, as
// the kit's poll mixes them. Two outputs: 44,100 Hz 16-bit stereo and
// 22,050 Hz 8-bit mono (summed at 16-bit precision, as the intro asks).
//
// Instructions per second of audio, counted by callgrind over the mixing
// only (ten iterations, ten seconds of audio):
//   valgrind --tool=callgrind --toggle-collect='*MixSecond*' --callgrind-out-file=/tmp/cg.out
//            build/bench_player --benchmark_filter=Busy/44100
//   callgrind_annotate /tmp/cg.out | head    (the total Ir over 10)
#include "kit/player.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "effects_song.h"
#include "kit/kit.h"
#include "kit/mixer.h"
#include "machine_fixture.h"
#include "module_writer.h"

namespace {

constexpr int kSecondsPerRun = 10;

// One second of output in poll-sized stretches, the song's ticks between.
__attribute__((noinline)) void MixSecond(std::vector<uint8_t>& out, uint32_t rate) {
  const uint32_t poll = rate * 5 / 351;  // frames in one displayed frame, 1/70.2 s
  for (uint32_t done = 0; done < rate;) {
    uint32_t stretch = rate - done < poll ? rate - done : poll;
    MixSong(out.data(), stretch);
    done += stretch;
  }
}

void Busy(benchmark::State& state, MixerFormat format) {
  TestMachine machine;
  std::string path = "/tmp/bench_player_" + std::to_string(getpid()) + ".amf";
  if (!amf::SaveFile(path, amf::Write(songs::BusySong())))
    return state.SkipWithError("cannot write the song");
  ModuleRecord* module = LoadModule(path.c_str(), 0);
  std::remove(path.c_str());
  if (!module) return state.SkipWithError("the song does not load");
  if (!MixerStart(format) || !VoicesStart()) return state.SkipWithError("no mixer");
  MixerSetChannels(module->ChannelCount);
  PlayModule(module, 1);
  std::vector<uint8_t> out(size_t(format.rate) * 4);
  for (auto _ : state) {
    MixSecond(out, format.rate);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["audio_seconds"] = benchmark::Counter(double(state.iterations()));
  StopModule();
  VoicesStop();
  MixerStop();
  FreeModule(module);
}

BENCHMARK_CAPTURE(Busy, 44100_16bit_stereo, MixerFormat{44100, 2, true, true})
    ->Iterations(kSecondsPerRun)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Busy, 22050_8bit_mono, MixerFormat{22050, 1, false, true})
    ->Iterations(kSecondsPerRun)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
