// The machine's timebase. Machine time counts nanoseconds from the start; the
// VGA's frame and the timer's input clock are derived from it exactly, in
// integer arithmetic, so that a headless run is the same on every machine.
#pragma once

#include <cstdint>

namespace pc {

// 25.175 MHz dot clock over 800 x 449 dots: 70.086 frames a second.
constexpr int64_t kDotClockHz = 25175000;
constexpr int64_t kDotsPerFrame = 800 * 449;
// Bit 3 of 3DAh is set for the two lines of the vertical retrace pulse.
constexpr int64_t kRetraceDots = 2 * 800;
// The 8253/8254 timer's input clock.
constexpr int64_t kTimerInputHz = 1193182;

constexpr int64_t kNanosecondsPerSecond = 1000000000;

// Start of displayed frame `frame` (the start of its vertical retrace).
constexpr int64_t FrameStart(uint64_t frame) {
  return int64_t((unsigned __int128)frame * kDotsPerFrame * kNanosecondsPerSecond / kDotClockHz);
}
// The frame under way at time t.
constexpr uint64_t FrameAt(int64_t t) {
  uint64_t f = uint64_t((unsigned __int128)t * kDotClockHz / (kDotsPerFrame * kNanosecondsPerSecond));
  while (FrameStart(f + 1) <= t) ++f;
  while (f > 0 && FrameStart(f) > t) --f;
  return f;
}
constexpr int64_t RetraceEnd(uint64_t frame) {
  return FrameStart(frame) + int64_t((unsigned __int128)kRetraceDots * kNanosecondsPerSecond / kDotClockHz);
}
// The picture of frame `frame` is scanned out from the end of the vertical
// blank that follows its retrace: 37 lines after the retrace starts (lines
// 412..448 of the 449). Video memory and the DAC as they stand then make the
// frame, so what the program writes right after a retrace shows at once.
constexpr int64_t DisplayStart(uint64_t frame) {
  return FrameStart(frame) + int64_t((unsigned __int128)37 * 800 * kNanosecondsPerSecond / kDotClockHz);
}
constexpr bool InRetrace(int64_t t) { return t < RetraceEnd(FrameAt(t)); }
// The next change of the retrace bit after t.
constexpr int64_t NextRetraceEdge(int64_t t) {
  uint64_t f = FrameAt(t);
  return t < RetraceEnd(f) ? RetraceEnd(f) : FrameStart(f + 1);
}

}  // namespace pc
