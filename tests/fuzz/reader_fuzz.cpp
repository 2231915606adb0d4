// Fuzz target for the module reader and player: any bytes load into a record
// that is safe to walk and to play (for a few thousand ticks, looping), or
// fail with one of the reader's three errors; either way every block goes
// back to the heap and the file is closed.
#include <cstdint>
#include <cstdlib>

#include "fake_pc.h"
#include "kit/kit.h"
#include "kit/player.h"

namespace {

constexpr uint32_t kHeap = 409600;
constexpr int kTicks = 3000;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Touches every byte the record promises, so ASan sees any overreach.
uint32_t Walk(const ModuleRecord& m) {
  Check(m.ModuleKind == 3 && m.ChannelCount >= 1 && m.ChannelCount <= 16);
  uint32_t sum = 0;
  for (uint32_t i = 0; i < m.InstrumentCount; ++i) {
    const InstrumentRecord& in = m.Instruments[i];
    if (!in.SampleRef) continue;
    Check(in.LoopEnd <= in.SampleLength && (in.LoopEnd == 0 || in.LoopStart < in.LoopEnd));
    for (uint32_t b = 0; b < in.SampleLength; ++b) sum += in.SampleRef[b];
  }
  for (uint32_t p = 0; p < m.PatternCount; ++p)
    for (uint32_t c = 0; c < 16; ++c) {
      const TrackRecord* t = m.Patterns[p].Tracks[c];
      if (!t) continue;
      Check(c < m.ChannelCount);
      for (uint32_t e = 0; e < t->EventCount; ++e) sum += t->Events[e].Row + t->Events[e].Command;
    }
  for (uint32_t s = 1; s <= m.TrackCount; ++s)
    if (m.Tracks[s]) sum += m.Tracks[s]->EventCount;
  return sum;
}

void Play(ModuleRecord& m) {
  Check(PlayModule(&m, 1) == (m.PatternCount ? 0 : -1));
  for (int tick = 0; tick < kTicks && PlayerFramesUntilTick() != UINT32_MAX; ++tick) {
    PlayerTick();
    PlayerAdvance(PlayerFramesUntilTick());
  }
  StopModule();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fake::SetFile(data, size);
  fake::SetHeap(kHeap);
  ModuleRecord* m = LoadModule("MODULE.AMF", 0);
  if (m) {
    volatile uint32_t sum = Walk(*m);
    (void)sum;
    Play(*m);
    FreeModule(m);
    Check(m == nullptr);
  } else {
    Check(ModuleError == -1 || ModuleError == -2 || ModuleError == -3);
  }
  Check(fake::HeapFree() == kHeap && fake::BlocksHeld() == 0 && !fake::FileOpen());
  return 0;
}
