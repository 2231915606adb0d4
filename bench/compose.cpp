// The monitor's side of the VGA: composing one displayed frame from video
// memory and the DAC into ARGB pixels, done at the start of every frame.
// Goal: a mode 13h frame (64,000 pixels through the DAC) in under 50 us.
#include <benchmark/benchmark.h>

#include "pc/vga.h"

namespace {

void BM_ComposeGraphics(benchmark::State& state) {
  pc::Vga vga;
  vga.SetMode(0x13);
  for (size_t i = 0; i < 64000; ++i) vga.graphics[i] = uint8_t(i * 7 + i / 320);
  uint64_t frame = 0;
  for (auto _ : state) {
    // A byte changes every frame, as the scroller's band does, so every
    // frame is composed anew.
    ++vga.graphics[frame % 64000];
    pc::FrameImage image = vga.Compose(frame++);
    benchmark::DoNotOptimize(image.pixels);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 64000);
}
BENCHMARK(BM_ComposeGraphics)->Unit(benchmark::kMicrosecond);

// A frame whose video memory and DAC did not change is not composed again.
void BM_ComposeUnchangedGraphics(benchmark::State& state) {
  pc::Vga vga;
  vga.SetMode(0x13);
  for (size_t i = 0; i < 64000; ++i) vga.graphics[i] = uint8_t(i * 7 + i / 320);
  uint64_t frame = 0;
  for (auto _ : state) {
    pc::FrameImage image = vga.Compose(frame++);
    benchmark::DoNotOptimize(image.pixels);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ComposeUnchangedGraphics)->Unit(benchmark::kMicrosecond);

void BM_ComposeText(benchmark::State& state) {
  pc::Vga vga;
  vga.SetMode(0x03);
  // A full screen of mixed characters and colours, box characters included.
  for (size_t cell = 0; cell < 2000; ++cell) {
    vga.text[2 * cell] = uint8_t(cell * 13);
    vga.text[2 * cell + 1] = uint8_t(cell % 127 + 1);
  }
  uint64_t frame = 0;
  for (auto _ : state) {
    ++vga.text[2 * (frame % 2000)];
    pc::FrameImage image = vga.Compose(frame++);
    benchmark::DoNotOptimize(image.pixels);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 720 * 400);
}
BENCHMARK(BM_ComposeText)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
