// The 8253/8254 programmable interval timer's channel 0 (ports 43h, 40h) and
// the BIOS time-of-day counter that its IRQ 0 advances (0040:006Ch).
#pragma once

#include <cstdint>
#include <optional>

namespace pc {

class Timer {
 public:
  // Ticks since midnight when the machine started (a BIOS at noon by default).
  explicit Timer(uint32_t start_ticks = 0x0C0058);

  // Port 43h: the mode/command byte; port 40h: channel 0's reload value,
  // low byte then high byte in access mode 3. `now` is the machine time.
  void WriteControl(uint8_t value, int64_t now);
  void WriteChannel0(uint8_t value, int64_t now);

  // The 32-bit tick counter at 0040:006Ch as the BIOS keeps it at `now`:
  // wrapped to 0 at midnight (1,573,040 ticks).
  uint32_t TickCount(int64_t now);
  // When the counter next advances.
  int64_t NextTickTime(int64_t now);

  // The tick word as the program last read it.
  std::optional<uint16_t> last_word_read;

  // Channel 0's reload; 0 stands for 65,536.
  uint32_t reload() const { return reload_ == 0 ? 65536 : reload_; }

 private:
  void FoldTicks(int64_t now);
  int64_t TickTime(uint64_t tick) const;

  uint16_t reload_ = 0;
  uint8_t access_ = 3;
  bool low_byte_next_ = true;
  uint8_t pending_low_ = 0;
  // The counter as of the last reload change: ticks counted at base_time_.
  uint64_t base_ticks_;
  int64_t base_time_ = 0;
};

}  // namespace pc
