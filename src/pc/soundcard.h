// The machine's one sound card: the ports through which the program detects
// its family and programs its playback (the Sound Blaster DSP and mixer at
// 220h, the Pro Audio Spectrum's registers, the Aria's DSP at 290h), the
// DMA channel it then takes the program's bytes from, and the interrupt it
// raises at each block's end. Each family's registers live in a file of
// their own (sound_blaster.cpp, pro_audio_spectrum.cpp, aria.cpp); what they
// share (the transfer, its clock, the output) is here.
//
// How the host wires it (src/host/main.cpp):
//   config.sound = the model of INTRO_SOUND (SoundCardModelByName);
//   headless: audio = host::CreateWavRecorder(record_dir), none without a record folder;
//   window, with a card: audio = host::OpenSdlAudio(&error); none: config.sound = SoundCardModel::None;
//   `audio` is declared before the Machine, which plays into it, so that it outlives it;
//   machine.sound.Connect(audio.get()) once the machine is made;
//   after a headless run, machine.sound.Report() on standard error when it is not empty,
//   and after a recording machine.sound.ChoiceReport() likewise.
// Headless (no output, or one that does not pull), the card plays on the
// machine's clock inside Machine::Sync(); an output that pulls (the SDL
// audio device) plays it from its own thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pc/card_models.h"
#include "pc/sound_stream.h"

namespace pc {

class Dma8237;

// The host's end of the card's output.
class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  // The card started a transfer. An output with a clock of its own (a sound
  // device) plays `stream` from its own thread from now on and returns true;
  // one without (a recorder) returns false and is fed through Write on the
  // machine's clock.
  virtual bool Start(DmaStream& stream) = 0;
  // Whether an output that took the stream in Start plays it now. One whose
  // device starts later (a page's audio waits for a key or a click) says
  // false until then, and the card plays the stream by the machine's clock.
  virtual bool Pulling() const { return true; }
  // The card stopped; when this returns the output no longer reads the stream.
  virtual void Stop() = 0;
  // The bytes the card played, in the stream's format (outputs that do not pull).
  virtual void Write(const uint8_t* bytes, size_t count, const PlayFormat& format) = 0;
};

// What the card reaches on the machine's bus besides its own ports.
struct CardBus {
  Dma8237* dma = nullptr;
  // The memory a DMA block lies in: `length` bytes from a linear address, or nullptr.
  std::function<const uint8_t*(uint32_t linear, uint32_t length)> memory;
  // Raises an interrupt request line; the handler runs before this returns.
  std::function<void(uint8_t line)> raise_irq;
};

class SoundCard {
 public:
  // `dsp_version` 0: the model's own DSP.
  explicit SoundCard(SoundCardModel model, uint16_t dsp_version = 0);
  ~SoundCard();
  SoundCard(const SoundCard&) = delete;
  SoundCard& operator=(const SoundCard&) = delete;

  SoundCardModel model() const { return model_; }
  const CardModelFacts& facts() const { return FactsOf(model_); }
  void Connect(SoundOutput* output) { output_ = output; }
  void Plug(const CardBus& bus) { bus_ = bus; }

  // Port access at machine time `now`; nothing when the card does not decode the port.
  std::optional<uint8_t> ReadPort(uint16_t port);
  bool WritePort(uint16_t port, uint8_t value, int64_t now);

  // On the virtual clock: plays what is due by `now`. Either way raises the
  // interrupts of the blocks that ended by then.
  void Sync(int64_t now);

  const DmaStream& stream() const { return stream_; }
  // The program wrote these bytes of the block the card loops over.
  void DmaWritten(uint32_t linear, uint32_t length);
  uint64_t stale_bytes() const { return stream_.stale_bytes(); }
  // "the sound card played N bytes, M of them stale", or nothing before any play.
  std::string Report() const;

  // The program reads a card family's detection port (the kit's probe);
  // `keys_read` is how many keys it had read by then. The family probed after
  // the configuration screen's keys is the card the program chose.
  void NoteProbe(uint16_t port, uint64_t keys_read);
  // When the program chose a card the machine lacks and nothing played: which
  // card it chose, which the machine has, that it played no sound; else nothing.
  std::string ChoiceReport() const;

 private:
  // The transfer every family runs the same way: the card takes `format`
  // from its DMA channel's block, an interrupt every `block_bytes` (0: none).
  bool StartTransfer(uint8_t channel, const PlayFormat& format, uint32_t block_bytes, int64_t now);
  void StopTransfer(int64_t now);  // plays what was due first
  void EndTransfer();              // at a block's end, where the card is
  void PlayUntil(int64_t now);
  void EndBlocks(uint64_t bytes);
  void EndBlock();

  // Sound Blaster (sound_blaster.cpp).
  bool IsBlaster() const { return facts().family == CardFamily::Blaster; }
  void ResetMixer();
  void ResetDsp(int64_t now);
  std::optional<uint8_t> ReadBlaster(uint16_t offset);
  bool WriteBlaster(uint16_t offset, uint8_t value, int64_t now);
  void DspWrite(uint8_t value, int64_t now);
  void DspCommand(int64_t now);
  void DspStart(bool sixteen, bool stereo, uint32_t samples, bool auto_init, int64_t now);
  void DspBlockEnd();
  // Pro Audio Spectrum (pro_audio_spectrum.cpp).
  std::optional<uint8_t> ReadSpectrum(uint16_t port);
  bool WriteSpectrum(uint16_t port, uint8_t value, int64_t now);
  void SpectrumControl(int64_t now);
  // Aria (aria.cpp).
  std::optional<uint8_t> ReadAria(uint16_t offset);
  bool WriteAria(uint16_t offset, uint8_t value, int64_t now);
  void AriaCommand(int64_t now);

  static CardFamily FamilyOfProbe(uint16_t port);

  SoundCardModel model_;
  uint16_t dsp_version_;
  CardBus bus_;
  CardFamily probed_ = CardFamily::None;  // the family the program probed last
  uint64_t probed_after_keys_ = 0;
  SoundOutput* output_ = nullptr;
  bool output_pulls_ = false;
  DmaStream stream_;
  uint8_t channel_ = 0;       // the DMA channel the transfer takes
  uint32_t block_bytes_ = 0;  // an interrupt after each this many bytes; 0 none
  uint32_t block_left_ = 0;   // bytes until the next block's end
  uint64_t blocks_seen_ = 0;  // played bytes already counted into blocks
  bool syncing_ = false;      // plays on: the interrupt handler it raised reads ports
  int64_t start_time_ = 0;
  uint64_t frames_played_ = 0;
  std::vector<uint8_t> scratch_;  // what the card plays on the virtual clock, on its way out

  // Sound Blaster DSP: the reset line, the bytes waiting at the read port,
  // the command being received, the transfer's settings.
  struct Dsp {
    bool reset_line = false;
    std::array<uint8_t, 4> out{};
    uint8_t out_count = 0;
    uint8_t command = 0, needed = 0, received = 0;
    std::array<uint8_t, 3> args{};
    uint8_t time_constant = 0;
    uint16_t rate = 0;         // 41h, the 16's; 0: the time constant's
    uint16_t block = 0;        // 48h: bytes less one per block
    bool auto_init = false;    // the running transfer reloads at its block's end
    bool high_speed = false;   // takes no command until reset
    bool sixteen = false;      // the running transfer is 16-bit
    bool irq_pending = false;  // raised and not yet acknowledged
  } dsp_;
  uint8_t mixer_index_ = 0;
  std::array<uint8_t, 256> mixer_{};

  // Pro Audio Spectrum: interrupt mask, cross channel, filter, system
  // configuration, the local timer's sample rate and buffer counters.
  struct Spectrum {
    uint8_t interrupt_mask = 0, cross_channel = 0, filter = 0, system_config = 0;
    uint8_t timer_select = 0;  // the counter the next data bytes load: 0 rate, 1 buffer
    bool high_byte = false;
    std::array<uint16_t, 2> counters{};
  } spectrum_;

  // Aria: the DSP's address latch and the command words being received.
  std::array<uint8_t, 2> aria_address_{};
  std::array<uint16_t, 3> aria_words_{};
  uint8_t aria_low_ = 0;
  bool aria_high_next_ = false;
  uint8_t aria_received_ = 0;
};

}  // namespace pc
