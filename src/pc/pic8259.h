// The AT's two 8259A interrupt controllers: the master at 20h/21h takes
// IRQ 0-7 (vectors 08h-0Fh), the slave at A0h/A1h IRQ 8-15 (70h-77h) through
// the master's IRQ 2. The BIOS has initialised both; the program reads and
// writes their masks and ends each interrupt with an EOI.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace pc {

class Pic8259 {
 public:
  Pic8259();

  bool WritePort(uint16_t port, uint8_t value);
  std::optional<uint8_t> ReadPort(uint16_t port);

  // A device raised IRQ `line`: the vector the processor takes now, or
  // nothing while the line is masked or an interrupt of the same or a
  // higher priority is in service (an edge then is lost).
  std::optional<uint8_t> Raise(uint8_t line);
  bool InService(uint8_t line) const;

 private:
  struct Controller {
    uint8_t mask = 0, in_service = 0;
    bool read_in_service = false;  // OCW3: the command port reads the ISR, else the IRR (0)
  };
  // Priority within a controller: line 0 highest; the slave's lines sit at the master's line 2.
  static bool Blocks(uint8_t in_service, uint8_t line);
  std::array<Controller, 2> controllers_;
};

}  // namespace pc
