// The three palette fades. Each runs 64 steps; a step moves every component
// of its range one unit toward the goal, writes the whole WorkPalette to the
// DAC after its own retrace wait and then calls the caller's Poll once.
#include <cstdint>

#include "vga/vga.h"

Palette WorkPalette;

void FadeIn(uint16_t first, uint16_t last, const Palette& target, PollProc poll) {
  // The fade compares against its own copy, so the caller may change Target.
  Palette goal;
  MoveBlock(target, goal, sizeof goal);
  ReadDac(WorkPalette);
  BlackOut(first, last, WorkPalette);
  for (int step = 0; step < 64; ++step) {
    for (uint32_t i = 3u * first; i <= 3u * last + 2; ++i) {
      if (WorkPalette[i] < goal[i]) ++WorkPalette[i];
    }
    WriteDac(WorkPalette);
    poll();
  }
}

void FadeOut(uint16_t first, uint16_t last, PollProc poll) {
  ReadDac(WorkPalette);
  for (int step = 0; step < 64; ++step) {
    for (uint32_t i = 3u * first; i <= 3u * last + 2; ++i) {
      if (WorkPalette[i] != 0) --WorkPalette[i];
    }
    WriteDac(WorkPalette);
    poll();
  }
}

void FadeFromWhite(const Palette& target, PollProc poll) {
  Palette goal;
  MoveBlock(target, goal, sizeof goal);
  for (uint8_t& component : WorkPalette) component = 63;
  WriteDac(WorkPalette);
  for (int step = 0; step < 64; ++step) {
    for (int i = 0; i < 768; ++i) {
      if (WorkPalette[i] != goal[i]) --WorkPalette[i];
    }
    WriteDac(WorkPalette);
    poll();
  }
}
