// The kit's Sound Blaster drivers as the DOS build runs them, on the host,
// their ports on a model of the card's DSP: each DSP version and format
// starts the transfer it should, and the stop leaves the DSP silent, without
// a moment in which the card's interrupt would start another block. Built
// and run by tests/scripts/dos_test.sh.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kit/drivers.h"
#include "pc/pc.h"

namespace {

constexpr uint16_t kBase = 0x220;

enum class Transfer { kNone, kSingleCycle, kAutoInit, kHighSpeed };

// The DSP as its maker documents it: commands and their argument bytes, a
// high-speed transfer that takes no command until a reset, a reset that
// needs the line held 3 us (a port access takes about 1 us) and answers AAh.
struct Dsp {
  uint16_t version = 0;
  Transfer transfer = Transfer::kNone;
  bool paused = false;
  uint8_t command = 0;
  int arguments_left = 0;
  std::vector<uint8_t> output;  // what the read port gives, first first
  bool reset_held = false;
  int accesses_since_reset = 0;
  bool stopping = false;          // the driver's stop runs
  bool restart_possible = false;  // a block end during the stop would start another block

  bool Transferring() const { return transfer != Transfer::kNone && !paused; }

  void Access() { ++accesses_since_reset; }

  void Command(uint8_t value) {
    if (transfer == Transfer::kHighSpeed) return;
    if (arguments_left > 0) {
      if (--arguments_left == 0) Finish();
      return;
    }
    command = value;
    switch (value) {
      case 0x40:
        arguments_left = 1;
        break;
      case 0x14:
        if (stopping) restart_possible = true;
        arguments_left = 2;
        break;
      case 0x41:
      case 0x48:
        arguments_left = 2;
        break;
      case 0xB6:
      case 0xC6:
        arguments_left = 3;
        break;
      case 0x1C:
        transfer = Transfer::kAutoInit;
        paused = false;
        break;
      case 0x90:
      case 0x91:
        transfer = Transfer::kHighSpeed;
        paused = false;
        break;
      case 0xD0:
      case 0xD5:
        paused = true;
        break;
      case 0xE1:
        output = {uint8_t(version >> 8), uint8_t(version)};
        break;
      default:
        break;
    }
  }

  void Finish() {
    if (command == 0x14) transfer = Transfer::kSingleCycle, paused = false;
    if (command == 0xB6 || command == 0xC6) transfer = Transfer::kAutoInit, paused = false;
  }

  void Reset(uint8_t value) {
    if (value & 1) {
      reset_held = true;
      accesses_since_reset = 0;
    } else if (reset_held) {
      reset_held = false;
      if (accesses_since_reset >= 3) {
        transfer = Transfer::kNone;
        paused = false;
        arguments_left = 0;
        output = {0xAA};
      }
    }
  }
};

Dsp Card;
std::map<uint8_t, pc::InterruptHandler> Vectors;
std::map<uint16_t, uint8_t> Masks;
bool InHandler;

void Original() {}

}  // namespace

// The PC as the drivers reach it; during the stop the card's interrupt comes
// before every DSP access, as a block's end could.
namespace pc {

uint8_t InPort(uint16_t port) {
  Card.Access();
  if (port == 0x21 || port == 0xA1) return Masks[port];
  if (port == kBase + 0xE) return Card.output.empty() ? 0x00 : 0x80;
  if (port == kBase + 0xA && !Card.output.empty()) {
    uint8_t value = Card.output.front();
    Card.output.erase(Card.output.begin());
    return value;
  }
  return 0x00;  // the write port ready, the mixer and the DMA controller as nothing
}

void OutPort(uint16_t port, uint8_t value) {
  bool dsp = port == kBase + 0xC || port == kBase + 0x6;
  if (dsp && Card.stopping && !InHandler && Vectors[0x0D] != Original) {
    InHandler = true;
    Vectors[0x0D]();
    InHandler = false;
  }
  Card.Access();
  if (port == 0x21 || port == 0xA1) Masks[port] = value;
  if (port == kBase + 0xC) Card.Command(value);
  if (port == kBase + 0x6) Card.Reset(value);
}

uint32_t LinearAddress(const void* byte) { return uint32_t(reinterpret_cast<uintptr_t>(byte)); }
InterruptHandler GetIntVec(uint8_t vector) { return Vectors[vector]; }
void SetIntVec(uint8_t vector, InterruptHandler handler) { Vectors[vector] = handler; }

}  // namespace pc

namespace {

struct Case {
  const char* what;
  uint8_t card_id;
  uint16_t version;
  uint16_t rate_hz;
  uint8_t sample_bytes;
  bool stereo;
  Transfer started;
};

TEST(DosBlaster, EachDspStartsItsTransferAndTheStopSilencesIt) {
  static const Case kCases[] = {
      {"the first DSP: single-cycle blocks", kSoundBlaster, 0x105, 11025, 1, false, Transfer::kSingleCycle},
      {"2.00: no high speed yet", kSoundBlaster, 0x200, 44100, 1, false, Transfer::kAutoInit},
      {"2.01 at 22050: normal speed", kSoundBlaster, 0x201, 22050, 1, false, Transfer::kAutoInit},
      {"2.01 above 22050: high speed", kSoundBlaster, 0x201, 44100, 1, false, Transfer::kHighSpeed},
      {"the Pro in stereo at 22050: high speed", kSoundBlasterPro, 0x302, 22050, 1, true,
       Transfer::kHighSpeed},
      {"the Pro in stereo at 11025: normal speed", kSoundBlasterPro, 0x302, 11025, 1, true,
       Transfer::kAutoInit},
      {"the 16, 16-bit stereo", kSoundBlaster16, 0x405, 44100, 2, true, Transfer::kAutoInit},
      {"the 16, 8-bit mono", kSoundBlaster16, 0x405, 22050, 1, false, Transfer::kAutoInit},
  };
  static uint8_t ring[8192];
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Card = Dsp{};
    Card.version = c.version;
    Vectors = {{0x0D, Original}};
    Masks = {{0x21, 0xBC}, {0xA1, 0xFF}};
    SoundCardInfo card = {};
    card.CardId = c.card_id;
    card.Version = c.version;
    card.Port = kBase;
    card.Irq = 5;
    card.Dma = c.sample_bytes == 2 ? 5 : 1;
    card.Stereo = c.stereo;
    card.SampleBytes = c.sample_bytes;
    const CardDriver* driver = DriverOfCard(c.card_id);
    ASSERT_TRUE(driver->init(card));
    ASSERT_TRUE(driver->start(card, ring, sizeof ring, driver->rate(card, c.rate_hz)));
    EXPECT_EQ(Card.transfer, c.started);
    EXPECT_TRUE(Card.Transferring());
    EXPECT_NE(Vectors[0x0D], Original) << "the card's interrupt is not hooked";
    EXPECT_EQ(Masks[0x21] & 0x20, 0) << "the card's interrupt line is not open";

    Card.stopping = true;
    driver->stop(card);
    EXPECT_FALSE(Card.Transferring()) << "the DSP goes on after the stop";
    EXPECT_FALSE(Card.restart_possible) << "a block end during the stop would start another block";
    EXPECT_EQ(Vectors[0x0D], Original) << "the interrupt's vector is not put back";
    EXPECT_EQ(Masks[0x21], 0xBC) << "the interrupt's mask bit is not put back";
  }
}

}  // namespace
