#include "pc/dma8237.h"

#include "pc/sound_stream.h"

namespace pc {
namespace {
// Each controller's registers: a channel's address and count at 2n and 2n+1
// (the second controller's on word addresses, C0h + 4n and C2h + 4n), then
// the command and status (8h), request (9h), single mask (Ah: bit 2 masks,
// bits 0-1 the channel), mode (Bh: bits 0-1 the channel, 2-3 the transfer
// direction, 4 auto-initialise, 6-7 the mode), flip-flop clear (Ch), master
// clear (Dh), mask clear (Eh) and all-mask (Fh).
constexpr uint16_t kFirstBase = 0x00, kSecondBase = 0xC0;
constexpr uint8_t kSingleMask = 0x0A, kMode = 0x0B, kClearFlipFlop = 0x0C, kMasterClear = 0x0D,
                  kClearMasks = 0x0E, kAllMasks = 0x0F;
constexpr uint8_t kMaskBit = 0x04;
constexpr uint8_t kDirectionBits = 0x0C, kReadFromMemory = 0x08, kAutoInitBit = 0x10;
// The page registers of channels 0-7 (channel 4 cascades the first controller: none).
constexpr uint16_t kPagePorts[8] = {0x87, 0x83, 0x81, 0x82, 0, 0x8B, 0x89, 0x8A};

// The register a port selects on its controller, 0-15.
std::optional<std::pair<uint8_t, uint8_t>> ControllerRegister(uint16_t port) {
  if (port >= kFirstBase && port < kFirstBase + 0x10) return std::pair<uint8_t, uint8_t>{0, uint8_t(port)};
  if (port >= kSecondBase && port < kSecondBase + 0x20 && (port & 1) == 0)
    return std::pair<uint8_t, uint8_t>{1, uint8_t((port - kSecondBase) / 2)};
  return std::nullopt;
}
}  // namespace

Dma8237::Dma8237() {
  for (Channel& c : channels_) c.masked = true;
}

std::optional<Dma8237::Decoded> Dma8237::DecodeChannelPort(uint16_t port) {
  auto reg = ControllerRegister(port);
  if (!reg || reg->second >= 8) return std::nullopt;
  return Decoded{uint8_t(reg->first * 4 + reg->second / 2), (reg->second & 1) != 0};
}

std::optional<uint8_t> Dma8237::ChannelOfPage(uint16_t port) {
  for (uint8_t n = 0; n < 8; ++n) {
    if (kPagePorts[n] != 0 && kPagePorts[n] == port) return n;
  }
  return std::nullopt;
}

bool Dma8237::WritePort(uint16_t port, uint8_t value) {
  if (auto page_of = ChannelOfPage(port)) {
    channels_[*page_of].page = value;
    return true;
  }
  auto reg = ControllerRegister(port);
  if (!reg) return false;
  const uint8_t controller = reg->first, first_channel = uint8_t(controller * 4);
  if (auto decoded = DecodeChannelPort(port)) {
    Channel& c = channels_[decoded->channel];
    uint16_t& target = decoded->count ? c.base_count : c.base_address;
    bool& high = high_byte_[controller];
    target = high ? uint16_t((target & 0x00FF) | value << 8) : uint16_t((target & 0xFF00) | value);
    high = !high;
    return true;
  }
  switch (reg->second) {
    case kSingleMask:
      channels_[first_channel + (value & 3)].masked = (value & kMaskBit) != 0;
      return true;
    case kMode:
      channels_[first_channel + (value & 3)].mode = uint8_t(value & 0xFC);
      return true;
    case kClearFlipFlop:
      high_byte_[controller] = false;
      return true;
    case kMasterClear:
      high_byte_[controller] = false;
      for (int n = 0; n < 4; ++n) channels_[first_channel + n].masked = true;
      return true;
    case kClearMasks:
      for (int n = 0; n < 4; ++n) channels_[first_channel + n].masked = false;
      return true;
    case kAllMasks:  // bits 0-3: each channel's mask
      for (int n = 0; n < 4; ++n) channels_[first_channel + n].masked = (value >> n) & 1;
      return true;
    default:
      return true;  // command, request: nothing the cards here use
  }
}

uint32_t Dma8237::Transferred(uint8_t number) const {
  const DmaStream* stream = streams_[number];
  if (!stream || !stream->running()) return 0;
  return stream->position() / UnitBytes(number);
}

std::optional<uint8_t> Dma8237::ReadPort(uint16_t port) {
  if (auto page_of = ChannelOfPage(port)) return channels_[*page_of].page;
  auto decoded = DecodeChannelPort(port);
  if (!decoded) return ControllerRegister(port) ? std::optional<uint8_t>(0) : std::nullopt;
  // While a block plays the current registers count on from the base ones;
  // at the block's end auto-initialisation reloads them.
  const Channel& c = channels_[decoded->channel];
  const uint32_t moved = Transferred(decoded->channel);
  const uint16_t current = decoded->count ? uint16_t(c.base_count - moved) : uint16_t(c.base_address + moved);
  bool& high = high_byte_[decoded->channel / 4];
  uint8_t value = high ? uint8_t(current >> 8) : uint8_t(current);
  high = !high;
  return value;
}

uint32_t Dma8237::LinearAddress(uint8_t number) const {
  const Channel& c = channels_[number];
  // The second controller shifts its word address one bit up; its page
  // register's bit 0 goes unused.
  if (number >= 4) return uint32_t(c.page & 0xFE) << 16 | uint32_t(c.base_address) << 1;
  return uint32_t(c.page) << 16 | c.base_address;
}

uint32_t Dma8237::LengthBytes(uint8_t number) const {
  return (uint32_t(channels_[number].base_count) + 1) * UnitBytes(number);
}

bool Dma8237::ReadyForAutoInit(uint8_t number) const {
  const Channel& c = channels_[number];
  return !c.masked && (c.mode & kDirectionBits) == kReadFromMemory && (c.mode & kAutoInitBit);
}

}  // namespace pc
