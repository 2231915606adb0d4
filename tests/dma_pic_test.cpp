// The 8237 DMA controllers' and the 8259 interrupt controllers' registers,
// each a table of steps: port writes, reads and (for the 8259) requests,
// with what each read or request must give.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "pc/dma8237.h"
#include "pc/pic8259.h"
#include "pc/sound_stream.h"

namespace {

// Runs scripted port traffic against models of the PC's DMA and interrupt controllers and checks
// the state that results. Cases in the two register tables start from a new controller and play
// their steps in order, so flip-flop, masks, modes and in-service bits carry over from step to
// step but not from case to case. The DMA table then checks the address, length and readiness that
// the registers add up to. A separate test attaches a playing stream to a channel and reads back
// the count and address as it advances.
struct Step {
  enum Kind { kWrite, kRead, kRaise } kind;
  // A port for writes and reads, an IRQ number from 0 to 15 for a request.
  uint16_t port_or_line;
  int value;  // written; expected read; expected vector (-1: none taken)
};
constexpr Step W(uint16_t port, int value) { return {Step::kWrite, port, value}; }
constexpr Step R(uint16_t port, int value) { return {Step::kRead, port, value}; }
constexpr Step Irq(uint16_t line, int vector) { return {Step::kRaise, line, vector}; }

// The last fields are checked after all the steps. Both linear and length are in bytes, even on
// the word channels, and length is the programmed count plus one, so a count that was never
// written gives 1.
struct DmaCase {
  const char* what;
  std::vector<Step> steps;
  uint8_t channel;
  uint32_t linear, length;
  bool ready;  // unmasked, auto-initialised, memory to card
};

TEST(Dma8237, Registers) {
  // In the word case, page 13h without its bit 0 gives 120000h and word address 8000h doubled
  // gives 10000h, together 130000h. The count 07FFh means 800h words, or 1000h bytes.
  const DmaCase kCases[] = {
      {"the flip-flop takes the low byte, then the high, for writes and reads alike",
       {W(0x0C, 0), W(0x02, 0x34), W(0x02, 0x12), W(0x0C, 0), R(0x02, 0x34), R(0x02, 0x12)},
       1,
       0x1234,
       1,
       false},
      {"a clear in between starts again at the low byte",
       {W(0x0C, 0), W(0x02, 0x34), W(0x0C, 0), W(0x02, 0x56), W(0x02, 0x12), W(0x03, 0xFF), W(0x03, 0x00)},
       1,
       0x1256,
       0x100,
       false},
      {"page 83h is channel 1's bits 16-23; mode 59h auto-initialised reads; 0Ah 01h unmasks",
       {W(0x0C, 0), W(0x02, 0x00), W(0x02, 0x80), W(0x83, 0x12), W(0x03, 0xFF), W(0x03, 0x0F), W(0x0B, 0x59),
        W(0x0A, 0x01), R(0x83, 0x12)},
       1,
       0x128000,
       0x1000,
       true},
      {"mode 49h reads once, with no auto-initialisation", {W(0x0B, 0x49), W(0x0A, 0x01)}, 1, 0, 1, false},
      {"mode 55h writes memory: no card's playback", {W(0x0B, 0x55), W(0x0A, 0x01)}, 1, 0, 1, false},
      {"0Ah 05h masks channel 1 again", {W(0x0B, 0x59), W(0x0A, 0x01), W(0x0A, 0x05)}, 1, 0, 1, false},
      {"0Fh sets every mask from its bits", {W(0x0B, 0x5B), W(0x0F, 0x00), W(0x0F, 0x08)}, 3, 0, 1, false},
      {"0Eh clears every mask", {W(0x0B, 0x5B), W(0x0E, 0x00)}, 3, 0, 1, true},
      {"the second controller counts words: address and count in words, page bit 0 unused",
       {W(0xD8, 0), W(0xC4, 0x00), W(0xC4, 0x80), W(0x8B, 0x13), W(0xC6, 0xFF), W(0xC6, 0x07), W(0xD6, 0x59),
        W(0xD4, 0x01)},
       5,
       0x130000 | 0x8000 << 1,
       0x1000,
       true},
  };
  for (const DmaCase& c : kCases) {
    SCOPED_TRACE(c.what);
    pc::Dma8237 dma;
    for (const Step& s : c.steps) {
      if (s.kind == Step::kWrite) {
        EXPECT_TRUE(dma.WritePort(s.port_or_line, uint8_t(s.value)));
      } else {
        // Comparing with an optional makes a port that gives no value fail the check instead of
        // being dereferenced.
        EXPECT_EQ(dma.ReadPort(s.port_or_line), std::optional<uint8_t>(uint8_t(s.value))) << s.port_or_line;
      }
    }
    EXPECT_EQ(dma.LinearAddress(c.channel), c.linear);
    EXPECT_EQ(dma.LengthBytes(c.channel), c.length);
    EXPECT_EQ(dma.ReadyForAutoInit(c.channel), c.ready);
  }
  pc::Dma8237 dma;
  // Ports of other devices must be refused: false for a write, and an empty optional for a read,
  // which differs from a read that gives 0.
  EXPECT_FALSE(dma.WritePort(0x20, 0));
  EXPECT_FALSE(dma.ReadPort(0x3DA));
}

// While a card takes a channel's bytes the current count falls from the
// base one and the address climbs; at the block's end both reload.
TEST(Dma8237, CurrentCountFollowsTheCardAndReloadsAtTheEnd) {
  // Position is the frames played modulo the block. For 130 bytes of 100 it is 30, so the count is
  // 99 - 30 = 69 and the address 1000h + 30 = 101Eh. Channel 5 counts both in words: after 20
  // frames, 49 - 20 = 29 and 0814h.
  static const struct {
    uint8_t channel;
    uint32_t frames;  // played, of one byte (channel 1) or one word (channel 5)
    uint16_t count, address;
  } kCases[] = {{1, 0, 99, 0x1000},   {1, 40, 59, 0x1028}, {1, 99, 0, 0x1063},  {1, 100, 99, 0x1000},
                {1, 130, 69, 0x101E}, {5, 0, 49, 0x0800},  {5, 20, 29, 0x0814}, {5, 50, 49, 0x0800}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.channel) + " after " + std::to_string(c.frames));
    pc::Dma8237 dma;
    const bool words = c.channel >= 4;
    const uint16_t base = words ? 0xC4 : 0x02, count = words ? 0xC6 : 0x03, clear = words ? 0xD8 : 0x0C;
    // The same 100-byte ring is 50 words to the second controller; the count register takes one
    // less.
    const uint16_t units = words ? 50 : 100;
    // The flip-flop is cleared first so that each pair lands low byte, then high. Base 0800h in
    // words is the same byte offset as 1000h on channel 1.
    for (auto [port, value] :
         std::initializer_list<std::pair<uint16_t, uint8_t>>{{clear, 0},
                                                             {base, 0x00},
                                                             {base, uint8_t(words ? 0x08 : 0x10)},
                                                             {count, uint8_t(units - 1)},
                                                             {count, 0}}) {
      dma.WritePort(port, value);
    }
    static uint8_t ring[100];
    pc::PlayFormat format;
    format.rate = 8000;
    format.sample_bytes = words ? 2 : 1;
    pc::DmaStream stream;
    stream.Start(ring, sizeof ring, format);
    dma.Attach(c.channel, &stream);
    // The extra byte keeps the buffer from being empty when no frames are played.
    std::vector<uint8_t> out(size_t(c.frames) * format.sample_bytes + 1);
    if (c.frames) stream.Play(out.data(), c.frames);
    // Reading starts at the low byte again after this clear. The two count reads bring the
    // flip-flop back to low, so the address needs no clear of its own.
    dma.WritePort(clear, 0);
    uint16_t read_count = *dma.ReadPort(count);
    read_count = uint16_t(read_count | *dma.ReadPort(count) << 8);
    uint16_t read_address = *dma.ReadPort(base);
    read_address = uint16_t(read_address | *dma.ReadPort(base) << 8);
    EXPECT_EQ(read_count, c.count);
    EXPECT_EQ(read_address, c.address);
  }
}

TEST(Pic8259, MasksPrioritiesAndEndsOfInterrupt) {
  // Vectors are 08h plus the line on the master and 70h plus the line less 8 on the slave: IRQ 5
  // gives 0Dh, IRQ 10 gives 72h. Mask B8h has bit 5 set; 98h clears it and leaves the other bits
  // alone.
  static const struct {
    const char* what;
    std::vector<Step> steps;
  } kCases[] = {
      {"IRQ 5 is masked as the BIOS leaves it; opened, it is taken at vector 0Dh",
       {R(0x21, 0xB8), Irq(5, -1), W(0x21, 0x98), Irq(5, 0x0D)}},
      {"while in service a second request of the line is lost; after the EOI it is taken",
       {W(0x21, 0x98), Irq(5, 0x0D), Irq(5, -1), W(0x20, 0x20), Irq(5, 0x0D)}},
      {"a higher line (3) interrupts line 5's service, a lower (7) waits; the EOI ends the highest",
       {W(0x21, 0x00), Irq(5, 0x0D), Irq(3, 0x0B), Irq(7, -1), W(0x20, 0x20), Irq(3, 0x0B), W(0x20, 0x20),
        W(0x20, 0x20), Irq(7, 0x0F)}},
      {"a specific EOI (65h) ends line 5 only: line 3 stays in service",
       {W(0x21, 0x00), Irq(5, 0x0D), Irq(3, 0x0B), W(0x20, 0x65), W(0x20, 0x0B), R(0x20, 0x08), Irq(6, -1)}},
      {"OCW3 0Bh reads the in-service register at 20h",
       {W(0x21, 0x00), Irq(5, 0x0D), W(0x20, 0x0B), R(0x20, 0x20), W(0x20, 0x20), R(0x20, 0x00)}},
      {"IRQ 10 comes through the master's line 2 at vector 72h, and needs an EOI at both",
       {Irq(10, -1), W(0xA1, 0xBA), Irq(10, 0x72), Irq(10, -1), W(0x20, 0x20), Irq(10, -1), W(0xA0, 0x20),
        Irq(10, 0x72)}},
      {"the slave's line stays shut while the master's cascade line is masked",
       {W(0xA1, 0x00), W(0x21, 0xBC), Irq(10, -1), W(0x21, 0xB8), Irq(10, 0x72)}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    pc::Pic8259 pic;
    for (const Step& s : c.steps) {
      switch (s.kind) {
        case Step::kWrite:
          EXPECT_TRUE(pic.WritePort(s.port_or_line, uint8_t(s.value)));
          break;
        case Step::kRead:
          EXPECT_EQ(pic.ReadPort(s.port_or_line), std::optional<uint8_t>(uint8_t(s.value)));
          break;
        // A request that is taken also puts its line in service, which is what later steps of the
        // same case rely on. A refused one is raised again by the table where it should be taken
        // later.
        case Step::kRaise: {
          std::optional<uint8_t> vector = pic.Raise(uint8_t(s.port_or_line));
          EXPECT_EQ(vector ? int(*vector) : -1, s.value) << "IRQ " << s.port_or_line;
          break;
        }
      }
    }
  }
}

}  // namespace
