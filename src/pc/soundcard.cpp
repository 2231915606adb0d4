#include "pc/soundcard.h"

#include <algorithm>

#include "pc/clock.h"
#include "pc/dma8237.h"

namespace pc {
namespace {
// The ports the kit's probes read first: a Sound Blaster's DSP reset and
// status at any of its jumpered bases, the Pro Audio Spectrum's interrupt
// control, the Aria's status.
constexpr uint16_t kDspReset = 0x6, kDspReadStatus = 0xE;
constexpr uint16_t kSpectrumInterruptControl = 0x0B8B, kAriaStatus = 0x292;
}  // namespace

SoundCard::SoundCard(SoundCardModel model, uint16_t dsp_version)
    : model_(model), dsp_version_(dsp_version ? dsp_version : FactsOf(model).dsp_version) {
  ResetMixer();
}

// A pulling output may still be reading stream_ on its own thread, so it has to stop before the
// members are destroyed. The output must therefore outlive the card.
SoundCard::~SoundCard() {
  if (stream_.running() && output_pulls_) output_->Stop();
}

std::optional<uint8_t> SoundCard::ReadPort(uint16_t port) {
  const uint16_t base = facts().port;
  if (IsBlaster() && port >= base && port < base + 0x10) return ReadBlaster(port - base);
  if (facts().family == CardFamily::Aria && port >= base && port < base + 8) return ReadAria(port - base);
  if (facts().family == CardFamily::Spectrum) return ReadSpectrum(port);
  return std::nullopt;
}

bool SoundCard::WritePort(uint16_t port, uint8_t value, int64_t now) {
  const uint16_t base = facts().port;
  if (IsBlaster() && port >= base && port < base + 0x10) return WriteBlaster(port - base, value, now);
  if (facts().family == CardFamily::Aria && port >= base && port < base + 8)
    return WriteAria(port - base, value, now);
  if (facts().family == CardFamily::Spectrum) return WriteSpectrum(port, value, now);
  return false;
}

// ---- The transfer -----------------------------------------------------------------

bool SoundCard::StartTransfer(uint8_t channel, const PlayFormat& format, uint32_t block_bytes, int64_t now) {
  if (stream_.running()) StopTransfer(now);
  // The card asks for bytes; only a channel programmed to loop over a block
  // of memory answers (a single-mode channel would stop at its count's end).
  if (!bus_.dma || !bus_.dma->ReadyForAutoInit(channel)) return false;
  const uint32_t length = bus_.dma->LengthBytes(channel);
  const uint8_t* ring = bus_.memory ? bus_.memory(bus_.dma->LinearAddress(channel), length) : nullptr;
  if (!ring || length % format.frame_bytes() != 0) return false;
  stream_.Start(ring, length, format);
  channel_ = channel;
  bus_.dma->Attach(channel, &stream_);
  block_bytes_ = block_left_ = block_bytes;
  blocks_seen_ = stream_.played_bytes();
  start_time_ = now;
  frames_played_ = 0;
  output_pulls_ = output_ && output_->Start(stream_);
  return true;
}

void SoundCard::StopTransfer(int64_t now) {
  if (!stream_.running()) return;
  PlayUntil(now);
  EndTransfer();
}

void SoundCard::EndTransfer() {
  if (!stream_.running()) return;
  if (output_pulls_) output_->Stop();
  output_pulls_ = false;
  bus_.dma->Attach(channel_, nullptr);
  stream_.Stop();
  block_bytes_ = 0;
}

void SoundCard::DmaWritten(uint32_t linear, uint32_t length) {
  if (!stream_.running()) return;
  stream_.MarkWritten(linear - bus_.dma->LinearAddress(channel_), length);
}

// A block ended: the card raises its interrupt, whose handler may start the
// next block (a single-cycle DSP) or leave the card to stop.
void SoundCard::EndBlock() {
  block_left_ = block_bytes_;
  if (IsBlaster()) {
    DspBlockEnd();
  } else if (bus_.raise_irq) {
    bus_.raise_irq(facts().irq);
  }
}

void SoundCard::EndBlocks(uint64_t bytes) {
  while (block_bytes_ != 0 && stream_.running() && bytes >= block_left_) {
    bytes -= block_left_;
    EndBlock();
  }
  if (block_bytes_ != 0 && stream_.running()) block_left_ -= uint32_t(bytes);
}

void SoundCard::PlayUntil(int64_t now) {
  if (!stream_.running() || now <= start_time_) return;
  if (output_pulls_ && output_->Pulling()) {
    // The device's thread plays: the blocks end where it has got to.
    const uint64_t played = stream_.played_bytes();
    const uint64_t bytes = played - blocks_seen_;
    blocks_seen_ = played;
    EndBlocks(bytes);
    return;
  }
  const PlayFormat format = stream_.format();
  const uint64_t due = uint64_t((unsigned __int128)(now - start_time_) * format.rate / kNanosecondsPerSecond);
  while (stream_.running() && frames_played_ < due) {
    uint64_t frames = std::min<uint64_t>(due - frames_played_, 4096);
    if (block_bytes_ != 0)
      frames = std::min<uint64_t>(frames, std::max(block_left_ / format.frame_bytes(), 1u));
    scratch_.resize(size_t(frames) * format.frame_bytes());
    stream_.Play(scratch_.data(), uint32_t(frames));
    if (output_) output_->Write(scratch_.data(), scratch_.size(), format);
    frames_played_ += frames;
    blocks_seen_ = stream_.played_bytes();
    EndBlocks(scratch_.size());
  }
}

void SoundCard::Sync(int64_t now) {
  // The interrupt handler's own port accesses do not play on.
  if (syncing_) return;
  syncing_ = true;
  PlayUntil(now);
  syncing_ = false;
}

std::string SoundCard::Report() const {
  if (stream_.played_bytes() == 0) return "";
  return "the sound card played " + std::to_string(stream_.played_bytes()) + " bytes, " +
         std::to_string(stream_.stale_bytes()) + " of them stale";
}

// ---- The card the program chose ----------------------------------------------

CardFamily SoundCard::FamilyOfProbe(uint16_t port) {
  if (port >= 0x210 && port <= 0x28F && ((port & 0xF) == kDspReset || (port & 0xF) == kDspReadStatus))
    return CardFamily::Blaster;
  if (port == kSpectrumInterruptControl) return CardFamily::Spectrum;
  if (port == kAriaStatus) return CardFamily::Aria;
  return CardFamily::None;
}

void SoundCard::NoteProbe(uint16_t port, uint64_t keys_read) {
  CardFamily family = FamilyOfProbe(port);
  if (family == CardFamily::None) return;
  probed_ = family;
  probed_after_keys_ = keys_read;
}

std::string SoundCard::ChoiceReport() const {
  // Only the probe after the configuration screen's keys is the program's
  // choice; the detection before them tries every family.
  if (stream_.played_bytes() != 0 || probed_ == CardFamily::None || probed_after_keys_ == 0) return "";
  static const char* const kFamilies[] = {"", "a Sound Blaster", "a Pro Audio Spectrum", "an Aria"};
  // A Sound Blaster the machine's answers only fails by its version: a later one.
  std::string chosen = probed_ == facts().family ? "a later Sound Blaster" : kFamilies[int(probed_)];
  return "the program chose " + chosen + ", and the machine has " + facts().shown +
         " (INTRO_SOUND=" + facts().setting + "): no sound was recorded";
}

}  // namespace pc
