// Channel 0 of the 8253/8254 counts its 1,193,182 Hz input down from the
// reload value; each pass fires IRQ 0, whose BIOS handler advances the
// time-of-day counter at 0040:006Ch and wraps it at midnight.
#include "pc/timer.h"

#include "pc/clock.h"

namespace pc {
namespace {
constexpr uint64_t kTicksPerDay = 0x1800B0;  // 1,573,040
}

Timer::Timer(uint32_t start_ticks) : base_ticks_(start_ticks) {}

int64_t Timer::TickTime(uint64_t tick) const {
  // The first moment at which `tick` ticks have passed since base_time_.
  unsigned __int128 dividend = (unsigned __int128)tick * reload() * kNanosecondsPerSecond;
  return base_time_ + int64_t((dividend + kTimerInputHz - 1) / kTimerInputHz);
}

void Timer::FoldTicks(int64_t now) {
  if (now <= base_time_) return;
  uint64_t ticks = uint64_t((unsigned __int128)(now - base_time_) * kTimerInputHz /
                            ((unsigned __int128)reload() * kNanosecondsPerSecond));
  // Keep the phase: the new count starts where the last whole tick ended.
  int64_t last_tick = TickTime(ticks);
  base_ticks_ += ticks;
  base_time_ = last_tick;
}

// Port 43h: bits 7-6 select the channel, 5-4 the access mode (3: low byte then
// high byte), 3-1 the counting mode. Only channel 0 drives anything here.
void Timer::WriteControl(uint8_t value, int64_t /*now*/) {
  if ((value >> 6) != 0) return;
  uint8_t access = (value >> 4) & 3;
  if (access == 0) return;  // counter latch: nothing the program reads back
  access_ = access;
  low_byte_next_ = true;
}

// Port 40h: a new reload takes effect from the write on.
void Timer::WriteChannel0(uint8_t value, int64_t now) {
  uint16_t reload = reload_;
  if (access_ == 1) {
    reload = value;
  } else if (access_ == 2) {
    reload = uint16_t(value << 8);
  } else if (low_byte_next_) {
    pending_low_ = value;
    low_byte_next_ = false;
    return;
  } else {
    reload = uint16_t(pending_low_ | (value << 8));
    low_byte_next_ = true;
  }
  FoldTicks(now);
  reload_ = reload;
}

uint32_t Timer::TickCount(int64_t now) {
  FoldTicks(now);
  return uint32_t(base_ticks_ % kTicksPerDay);
}

int64_t Timer::NextTickTime(int64_t now) {
  FoldTicks(now);
  return TickTime(1);
}

}  // namespace pc
