// Card detection: the probes of each family in the kit's order, and the
// description of the card each finds.
#include <cstring>

#include "kit/drivers.h"
#include "kit/kit.h"
#include "pc/pc.h"

namespace {

struct CardIdentity {
  uint8_t id;
  const char* name;
  uint16_t port;  // where the card's jumpers usually put it
  uint8_t irq, dma;
  uint16_t max_rate;
  uint8_t stereo, sample_bytes;
};

// The cards as their jumpers are usually set; a Sound Blaster's port is where
// its probe found it, its interrupt the line its DSP raised when asked, and
// the 16 tells its interrupt and DMA channel itself.
constexpr uint16_t kMinRate = 4000;
constexpr CardIdentity kIdentities[] = {
    {kSoundBlaster, "Sound Blaster", 0x220, 5, 1, 22050, 0, 1},
    {kSoundBlasterPro, "Sound Blaster Pro", 0x220, 5, 1, 22050, 1, 1},
    {kProAudioSpectrum, "Pro Audio Spectrum", 0x388, 7, 3, 44100, 1, 1},
    {kProAudioSpectrumPlus, "Pro Audio Spectrum Plus", 0x388, 7, 3, 44100, 1, 1},
    {kProAudioSpectrum16, "Pro Audio Spectrum 16", 0x388, 7, 3, 44100, 1, 2},
    {kSoundBlaster16, "Sound Blaster 16", 0x220, 5, 5, 44100, 1, 2},
    {kAria, "Aria", 0x290, 10, 5, 44100, 1, 2},
};

void Describe(SoundCardInfo& card, uint8_t id, uint16_t version) {
  std::memset(&card, 0, sizeof card);
  for (const CardIdentity& identity : kIdentities) {
    if (identity.id != id) continue;
    card.CardId = id;
    card.Version = version;
    std::strncpy(card.CardName, identity.name, sizeof card.CardName - 1);
    card.Port = identity.port;
    card.Irq = identity.irq;
    card.Dma = identity.dma;
    card.MinRate = kMinRate;
    card.MaxRate = identity.max_rate;
    card.Stereo = identity.stereo;
    card.SampleBytes = identity.sample_bytes;
  }
}

uint8_t ReadMixer(uint16_t port, uint8_t index) {
  pc::OutPort(port + 4, index);
  return pc::InPort(port + 5);
}

// The 16's mixer names its interrupt (register 80h: bits 0-3 for IRQ 2, 5,
// 7, 10) and its 16-bit DMA channel (81h: bits 5-7 for channels 5, 6, 7).
void ReadBlaster16Setup(SoundCardInfo& card) {
  static constexpr uint8_t kIrqs[] = {2, 5, 7, 10};
  uint8_t irq_select = ReadMixer(card.Port, 0x80);
  for (int bit = 0; bit < 4; ++bit) {
    if (irq_select & (1 << bit)) card.Irq = kIrqs[bit];
  }
  uint8_t dma_select = ReadMixer(card.Port, 0x81);
  for (int bit = 5; bit < 8; ++bit) {
    if (dma_select & (1 << bit)) card.Dma = uint8_t(bit);
  }
}

// A Sound Blaster family member answers with a DSP of at least that version.
bool FindBlaster(SoundCardInfo& card, uint8_t id, uint8_t min_major) {
  for (uint16_t port : kBlasterPorts) {
    if (uint16_t version = ProbeBlaster(port, min_major)) {
      Describe(card, id, version);
      card.Port = port;
      if (id == kSoundBlaster16) {
        ReadBlaster16Setup(card);
      } else if (uint8_t irq = ProbeBlasterIrq(port)) {
        card.Irq = irq;
      }
      return true;
    }
  }
  return false;
}

bool FindSpectrum(SoundCardInfo& card) {
  uint8_t revision = 0;
  uint8_t model = ProbeSpectrum(revision);
  if (model == kNoCard) return false;
  Describe(card, model, revision);
  return true;
}

bool FindAria(SoundCardInfo& card) {
  if (!ProbeAria()) return false;
  Describe(card, kAria, 0x0100);
  return true;
}

bool Find(SoundCardInfo& card, uint8_t id) {
  switch (id) {
    case kSoundBlaster:
      return FindBlaster(card, id, 1);
    case kSoundBlasterPro:
      return FindBlaster(card, id, 3);
    case kSoundBlaster16:
      return FindBlaster(card, id, 4);
    case kProAudioSpectrum:
    case kProAudioSpectrumPlus:
    case kProAudioSpectrum16:
      return FindSpectrum(card);
    case kAria:
      return FindAria(card);
    default:
      return false;
  }
}

}  // namespace

int16_t DetectSoundCard(SoundCardInfo& card) {
  static constexpr uint8_t kOrder[] = {kProAudioSpectrum, kSoundBlaster16, kAria, kSoundBlasterPro,
                                       kSoundBlaster};
  for (uint8_t id : kOrder) {
    if (Find(card, id)) return 0;
  }
  std::memset(&card, 0, sizeof card);
  return -1;
}

int16_t DetectCardType(SoundCardInfo& card, uint8_t card_id) {
  if (Find(card, card_id)) return 0;
  std::memset(&card, 0, sizeof card);
  return -1;
}
