// A machine with a given sound card whose output the test keeps: every byte
// the card played, in its format, on the virtual clock.
#pragma once

#include <vector>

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

inline const char* ModelName(pc::SoundCardModel model) {
  static const char* kNames[] = {"none", "sb", "sbpro", "sb16", "pas", "pasplus", "pas16", "aria"};
  return kNames[int(model)];
}
