// One frame of the scroller loop's own work: the scroll step and the band's
// copy to screen lines 170..197 of a 64 KB block that stands for video memory.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "assets/pictures.h"
#include "driver/demo.h"
#include "scroller/scroller.h"
#include "vga/vga.h"

namespace {

void ScrollerFrame(benchmark::State& state) {
  std::vector<uint8_t> video(65536, 0);
  std::memset(ScrollBand, 0, sizeof ScrollBand);
  GlyphColumn = 0;
  ScrollIndex = 1;
  ScrollTextPtr = ScrollText;
  for (auto _ : state) {
    ScrollStep();
    MoveBlock(ScrollBand, video.data() + 0xD480, sizeof ScrollBand);
    benchmark::DoNotOptimize(video.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(ScrollerFrame);

}  // namespace

BENCHMARK_MAIN();
