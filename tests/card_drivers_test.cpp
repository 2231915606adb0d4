// The kit's card drivers on the virtual PC: for each card and DSP version,
// the port writes that start the card on a ring, the accesses of the block
// interrupt's handler, and the writes that stop it, against the sequences
// the cards' and the controllers' makers document. The ring is the first
// heap block, at linear address 20000h; it holds 4,096 bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kit/drivers.h"
#include "sound_fixture.h"

namespace {

using Model = pc::SoundCardModel;
using Trace = std::vector<pc::PortAccess>;

std::string Format(const Trace& trace) {
  std::string text;
  char item[24];
  for (const pc::PortAccess& a : trace) {
    std::snprintf(item, sizeof item, "%s %Xh%s%02Xh\n", a.write ? "out" : "in ", a.port,
                  a.write ? " <- " : " -> ", a.value);
    text += item;
  }
  return text;
}

Trace Writes(const Trace& trace) {
  Trace writes;
  for (const pc::PortAccess& a : trace)
    if (a.write) writes.push_back(a);
  return writes;
}

// The handler's accesses without the reads of the DSP's write status, which
// only wait for it.
Trace HandlerAccesses(const Trace& trace) {
  Trace accesses;
  for (const pc::PortAccess& a : trace)
    if (a.write || a.port != 0x22C) accesses.push_back(a);
  return accesses;
}

pc::PortAccess Out(uint16_t port, uint8_t value) { return {port, value, true}; }
pc::PortAccess In(uint16_t port, uint8_t value) { return {port, value, false}; }

constexpr uint16_t kDsp = 0x22C, kReset = 0x226;
// DMA channel 1 (8237 #1), looping over 4,096 bytes at 20000h: masked,
// mode 59h (single, auto-init, read, channel 1), flip-flop cleared, address
// 0000h, page 02h, count 0FFFh, unmasked.
const Trace kChannel1 = {Out(0x0A, 0x05), Out(0x0B, 0x59), Out(0x0C, 0x00), Out(0x02, 0x00), Out(0x02, 0x00),
                         Out(0x83, 0x02), Out(0x03, 0xFF), Out(0x03, 0x0F), Out(0x0A, 0x01)};
// Channel 5 (8237 #2, words): the word address 10000h's low 16 bits, page 02h, count 07FFh words.
const Trace kChannel5 = {Out(0xD4, 0x05), Out(0xD6, 0x59), Out(0xD8, 0x00), Out(0xC4, 0x00), Out(0xC4, 0x00),
                         Out(0x8B, 0x02), Out(0xC6, 0xFF), Out(0xC6, 0x07), Out(0xD4, 0x01)};
// Channel 3, the Pro Audio Spectrum's.
const Trace kChannel3 = {Out(0x0A, 0x07), Out(0x0B, 0x5B), Out(0x0C, 0x00), Out(0x06, 0x00), Out(0x06, 0x00),
                         Out(0x82, 0x02), Out(0x07, 0xFF), Out(0x07, 0x0F), Out(0x0A, 0x03)};
// IRQ 5 opened at the master 8259 (the BIOS's mask B8h), and put back.
const Trace kOpenIrq5 = {Out(0x21, 0x98)};
const Trace kCloseIrq5 = {Out(0x21, 0xB8)};
const Trace kDspReset = {Out(kReset, 0x01), Out(kReset, 0x00)};

Trace Join(std::initializer_list<Trace> parts) {
  Trace all;
  for (const Trace& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct Case {
  const char* what;
  Model model;
  uint16_t dsp_version;  // 0: the model's own
  uint8_t card_id;
  uint16_t rate;
  uint8_t sample_bytes, stereo;
  int wait_ms;  // a little over one block
  Trace start, interrupt, stop;
};

TEST(CardDrivers, PortTracesOfStartBlockInterruptAndStop) {
  const Case kCases[] = {
      {"DSP 1.05: single-cycle blocks, each started anew by the handler",
       Model::SoundBlaster,
       0x105,
       kSoundBlaster,
       11025,
       1,
       0,
       250,
       // Time constant A5h (256 - 1,000,000 / 11,025), a block of 2,048 bytes.
       Join({kOpenIrq5,
             kChannel1,
             {Out(kDsp, 0x40), Out(kDsp, 0xA5), Out(kDsp, 0x14), Out(kDsp, 0xFF), Out(kDsp, 0x07)}}),
       {In(0x22E, 0x7F), Out(kDsp, 0x14), Out(kDsp, 0xFF), Out(kDsp, 0x07), Out(0x20, 0x20)},
       Join({{Out(kDsp, 0xD0)}, {Out(0x0A, 0x05)}, kCloseIrq5, kDspReset, {Out(kDsp, 0xD3)}})},
      {"DSP 2.00: auto-initialised blocks of the 48h size",
       Model::SoundBlaster,
       0x200,
       kSoundBlaster,
       11025,
       1,
       0,
       250,
       Join({kOpenIrq5,
             kChannel1,
             {Out(kDsp, 0x40), Out(kDsp, 0xA5), Out(kDsp, 0x48), Out(kDsp, 0xFF), Out(kDsp, 0x07),
              Out(kDsp, 0x1C)}}),
       {In(0x22E, 0x7F), Out(0x20, 0x20)},
       Join({{Out(kDsp, 0xD0), Out(kDsp, 0xDA)},
             {Out(0x0A, 0x05)},
             kCloseIrq5,
             kDspReset,
             {Out(kDsp, 0xD3)}})},
      {"DSP 2.01 above 23 kHz: high speed, stopped by a reset",
       Model::SoundBlaster,
       0x201,
       kSoundBlaster,
       44100,
       1,
       0,
       60,
       // Time constant E9h: 1,000,000 / 23.
       Join({kOpenIrq5,
             kChannel1,
             {Out(kDsp, 0x40), Out(kDsp, 0xE9), Out(kDsp, 0x48), Out(kDsp, 0xFF), Out(kDsp, 0x07),
              Out(kDsp, 0x90)}}),
       {In(0x22E, 0x7F), Out(0x20, 0x20)},
       Join({{Out(0x0A, 0x05)}, kCloseIrq5, kDspReset, {Out(kDsp, 0xD3)}})},
      {"DSP 3.02, the Pro: stereo and no filter in the mixer's 0Eh, high speed for 44,100 samples",
       Model::SoundBlasterPro,
       0,
       kSoundBlasterPro,
       22050,
       1,
       1,
       60,
       Join({{Out(0x224, 0x0E), Out(0x224, 0x0E), Out(0x225, 0x22)},
             kOpenIrq5,
             kChannel1,
             {Out(kDsp, 0x40), Out(kDsp, 0xE9), Out(kDsp, 0x48), Out(kDsp, 0xFF), Out(kDsp, 0x07),
              Out(kDsp, 0x90)}}),
       {In(0x22E, 0x7F), Out(0x20, 0x20)},
       Join({{Out(0x0A, 0x05)},
             kCloseIrq5,
             kDspReset,
             {Out(kDsp, 0xD3), Out(0x224, 0x0E), Out(0x224, 0x0E), Out(0x225, 0x20)}})},
      {"DSP 4.05, the 16: the rate itself, 16-bit signed stereo on channel 5, acknowledged at 22Fh",
       Model::SoundBlaster16,
       0,
       kSoundBlaster16,
       44100,
       2,
       1,
       15,
       // 41h AC44h (44,100), B6h, mode 30h, 1,024 samples a block.
       Join({kOpenIrq5,
             kChannel5,
             {Out(kDsp, 0x41), Out(kDsp, 0xAC), Out(kDsp, 0x44), Out(kDsp, 0xB6), Out(kDsp, 0x30),
              Out(kDsp, 0xFF), Out(kDsp, 0x03)}}),
       {In(0x22F, 0xFF), Out(0x20, 0x20)},
       Join({{Out(kDsp, 0xD5), Out(kDsp, 0xD9)}, {Out(0xD4, 0x05)}, kCloseIrq5, kDspReset})},
      {"Pro Audio Spectrum: the local timer's rate (1Bh) and block counter, the filter's gates, then the "
       "cross channel",
       Model::ProAudioSpectrum,
       0,
       kProAudioSpectrum,
       22050,
       1,
       1,
       100,
       Join({{Out(0xF8A, 0x10)},
             kChannel3,
             {Out(0x138B, 0x36), Out(0x1388, 0x1B), Out(0x1388, 0x00), Out(0x138B, 0x74), Out(0x1389, 0x00),
              Out(0x1389, 0x08), Out(0xB8A, 0xE0), Out(0xF8A, 0xD0)}}),
       {},
       {Out(0xF8A, 0x10), Out(0xB8A, 0x20), Out(0x0A, 0x07)}},
      {"Pro Audio Spectrum 16: 16-bit samples selected in its system configuration",
       Model::ProAudioSpectrum16,
       0,
       kProAudioSpectrum16,
       22050,
       2,
       1,
       100,
       Join({{Out(0xF8A, 0x10)},
             kChannel3,
             {Out(0x138B, 0x36), Out(0x1388, 0x1B), Out(0x1388, 0x00), Out(0x138B, 0x74), Out(0x1389, 0x00),
              Out(0x1389, 0x08), Out(0x8389, 0x0C), Out(0xB8A, 0xE0), Out(0xF8A, 0xD0)}}),
       {},
       {Out(0xF8A, 0x10), Out(0xB8A, 0x20), Out(0x0A, 0x07)}},
      {"Aria: format (22,050 Hz = 5622h, stereo 16-bit), start; stop",
       Model::Aria,
       0,
       kAria,
       22050,
       2,
       1,
       100,
       Join({kChannel5,
             {Out(0x290, 0x03), Out(0x290, 0x00), Out(0x290, 0x22), Out(0x290, 0x56), Out(0x290, 0x03),
              Out(0x290, 0x00), Out(0x290, 0x11), Out(0x290, 0x00)}}),
       {},
       {Out(0x290, 0x12), Out(0x290, 0x00), Out(0xD4, 0x05)}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    pc::MachineConfig config = ConfigWithSound(c.model);
    config.dsp_version = c.dsp_version;
    TestMachine m(config);
    uint8_t* ring = static_cast<uint8_t*>(pc::GetMem(4096));
    ASSERT_EQ(pc::LinearAddress(ring), 0x20000u);
    SoundCardInfo card;
    ASSERT_EQ(DetectCardType(card, c.card_id), 0);
    card.SampleBytes = c.sample_bytes;
    card.Stereo = c.stereo;
    const CardDriver* driver = DriverOfCard(card.CardId);
    ASSERT_TRUE(driver->init(card));
    Trace trace;
    m.machine.port_log = &trace;
    ASSERT_TRUE(driver->start(card, ring, 4096, driver->rate(card, c.rate)));
    EXPECT_EQ(Format(Writes(trace)), Format(c.start));
    EXPECT_TRUE(m.machine.sound.stream().running());
    trace.clear();
    m.machine.WaitUntil(m.Now() + c.wait_ms * 1'000'000LL);
    EXPECT_EQ(Format(HandlerAccesses(trace)), Format(c.interrupt));
    EXPECT_TRUE(m.machine.sound.stream().running());
    trace.clear();
    driver->stop(card);
    EXPECT_EQ(Format(Writes(trace)), Format(c.stop));
    EXPECT_FALSE(m.machine.sound.stream().running());
    m.machine.port_log = nullptr;
  }
}

}  // namespace
