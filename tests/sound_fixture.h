// A machine with a given sound card whose output the test keeps: every byte
// the card played, in its format, on the virtual clock.
#pragma once

#include <cstring>
#include <vector>

#include "kit/drivers.h"
#include "machine_fixture.h"
#include "pc/pc.h"
#include "pc/soundcard.h"

struct CapturedOutput : pc::SoundOutput {
  bool Start(pc::DmaStream&) override {
    ++starts;
    return false;
  }
  void Stop() override { ++stops; }
  void Write(const uint8_t* data, size_t count, const pc::PlayFormat& played) override {
    bytes.insert(bytes.end(), data, data + count);
    format = played;
  }
  std::vector<uint8_t> bytes;
  pc::PlayFormat format;
  int starts = 0, stops = 0;
};

inline pc::MachineConfig ConfigWithSound(pc::SoundCardModel model) {
  pc::MachineConfig config = TestMachine::DefaultConfig();
  config.sound = model;
  return config;
}

struct SoundMachine : TestMachine {
  explicit SoundMachine(pc::SoundCardModel model) : TestMachine(ConfigWithSound(model)) {
    machine.sound.Connect(&output);
  }
  // Lets machine time pass as a program waiting for the retrace would.
  void WaitFrames(int frames) {
    for (int i = 0; i < frames; ++i) {
      while (!(pc::InPort(0x3DA) & 0x08)) {
      }
      while (pc::InPort(0x3DA) & 0x08) {
      }
    }
  }
  CapturedOutput output;
};

inline const char* ModelName(pc::SoundCardModel model) { return pc::FactsOf(model).setting; }

// A copy of `size` bytes in the installed machine's heap, where a DMA channel reaches it.
inline uint8_t* HeapCopy(const void* contents, size_t size) {
  auto* block = static_cast<uint8_t*>(pc::GetMem(uint32_t(size)));
  std::memcpy(block, contents, size);
  return block;
}

// The kit's card id of a model's family member.
inline uint8_t CardIdOf(pc::SoundCardModel model) {
  static constexpr uint8_t kIds[] = {
      kNoCard,           kSoundBlaster,         kSoundBlasterPro,    kSoundBlaster16,
      kProAudioSpectrum, kProAudioSpectrumPlus, kProAudioSpectrum16, kAria};
  return kIds[int(model)];
}

// Starts the installed machine's card on `ring` (heap memory) through the
// kit's own detection and driver, as a program would; `adjust` may narrow
// the detected format first. False when the card is not there.
template <typename Adjust>
bool StartCardOnRing(pc::SoundCardModel model, const uint8_t* ring, uint32_t length, uint16_t rate,
                     SoundCardInfo& card, Adjust adjust) {
  if (DetectCardType(card, CardIdOf(model)) != 0) return false;
  adjust(card);
  const CardDriver* driver = DriverOfCard(card.CardId);
  return driver->init(card) && driver->start(card, ring, length, driver->rate(card, rate));
}
inline bool StartCardOnRing(pc::SoundCardModel model, const uint8_t* ring, uint32_t length, uint16_t rate,
                            SoundCardInfo& card) {
  return StartCardOnRing(model, ring, length, rate, card, [](SoundCardInfo&) {});
}
inline void StopCard(const SoundCardInfo& card) { DriverOfCard(card.CardId)->stop(card); }
