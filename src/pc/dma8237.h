// The AT's two 8237A DMA controllers: the first moves bytes on channels 0-3
// (ports 00h-0Fh), the second words on channels 4-7 (C0h-DEh), each
// channel's address bits above 16 in a page register (80h-8Fh). A sound card
// holds its channel's request while it plays; the channel's current address
// and count then follow what the card has taken.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace pc {

class DmaStream;

class Dma8237 {
 public:
  Dma8237();

  // Port access; false or nothing when the port is not a DMA register.
  bool WritePort(uint16_t port, uint8_t value);
  std::optional<uint8_t> ReadPort(uint16_t port);

  // A channel as its programmer left it.
  struct Channel {
    uint16_t base_address = 0, base_count = 0;  // in the channel's units (bytes, or words on 4-7)
    uint8_t page = 0;
    uint8_t mode = 0;  // the mode register's bits 2-7
    bool masked = true;
  };
  const Channel& channel(uint8_t number) const { return channels_[number]; }
  static uint32_t UnitBytes(uint8_t number) { return number >= 4 ? 2 : 1; }
  // Where the channel's block begins in memory and how many bytes it spans.
  uint32_t LinearAddress(uint8_t number) const;
  uint32_t LengthBytes(uint8_t number) const;
  // Unmasked, auto-initialised, memory to device: what a card can loop over.
  bool ReadyForAutoInit(uint8_t number) const;

  // The card takes the channel's bytes through `stream` (nullptr: no more);
  // the current address and count read back from its play position.
  void Attach(uint8_t number, const DmaStream* stream) { streams_[number] = stream; }

 private:
  struct Decoded {
    uint8_t channel;
    bool count;  // the count register, else the address register
  };
  static std::optional<Decoded> DecodeChannelPort(uint16_t port);
  static std::optional<uint8_t> ChannelOfPage(uint16_t port);
  // Units the card has taken since the block's start (0 when none plays).
  uint32_t Transferred(uint8_t number) const;

  std::array<Channel, 8> channels_{};
  std::array<const DmaStream*, 8> streams_{};
  // Each controller's byte pointer flip-flop: the next access of a 16-bit
  // register takes its high byte.
  std::array<bool, 2> high_byte_{};
};

}  // namespace pc
