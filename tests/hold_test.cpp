// The logo's timed hold on the BIOS tick word: 52 ticks for 3.0 seconds,
// across a wrap of the word, and cut short by the counter's reset at midnight.
#include "driver/hold.h"

#include <gtest/gtest.h>

#include "machine_fixture.h"
#include "pc/clock.h"
#include "pc/pc.h"
#include "pc/timer.h"

namespace {

TEST(HoldSeconds, Lasts52TicksFor3SecondsWhereverTheCounterStands) {
  constexpr uint32_t kTicksPerDay = 0x1800B0;
  struct Case {
    const char* name;
    uint32_t start_ticks;  // the BIOS counter when the machine starts
    double seconds;
    double min_periods, max_periods;  // the hold's length in tick periods
  };
  // The hold starts between two ticks, so 52 tick edges take 51 to 52 periods.
  const Case cases[] = {
      {"the counter's low word far from a wrap", 0x0C0058, 3.0, 51, 52},
      {"the low word wraps during the hold", 0x2FFF0, 3.0, 51, 52},
      {"one second: 17.24 ticks, so 18", 0x0C0058, 1.0, 17, 18},
      {"midnight resets the counter after 10 ticks", kTicksPerDay - 10, 3.0, 9, 10},
  };
  for (const Case& c : cases) {
    TestMachine t;
    t.machine.timer = pc::Timer(c.start_ticks);
    // The rate the demo programs: reload FFFFh.
    pc::OutPort(0x43, 0x36);
    pc::OutPort(0x40, 0xFF);
    pc::OutPort(0x40, 0xFF);
    t.machine.WaitUntil(12'345'678);  // somewhere between two ticks
    int64_t start = t.Now();
    HoldSeconds(c.seconds);
    double period_ns = 65535.0 * pc::kNanosecondsPerSecond / pc::kTimerInputHz;
    double periods = double(t.Now() - start) / period_ns;
    EXPECT_GE(periods, c.min_periods) << c.name;
    EXPECT_LE(periods, c.max_periods) << c.name;
  }
}

}  // namespace
