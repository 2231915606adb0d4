// The sound kit's interface: card detection, the kit's start, output, the
// module reader and the player. The music subsystem calls these operations
// and the kit's inner working (drivers, mixer, player) implements them; both
// see the same records. Results are signed 16-bit: 0 success, negative failure.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Cards ------------------------------------------------------------------

enum : uint8_t {
  kNoCard = 0,
  kSoundBlaster = 1,
  kSoundBlasterPro = 2,
  kProAudioSpectrum = 3,
  kProAudioSpectrumPlus = 4,
  kProAudioSpectrum16 = 5,
  kSoundBlaster16 = 6,
  kAria = 8,
};

struct SoundCardInfo {
  uint8_t CardId;
  uint16_t Version;
  char CardName[32];  // zero-terminated
  uint16_t Port;
  uint8_t Irq;
  uint8_t Dma;
  uint16_t MinRate, MaxRate;  // Hz
  uint8_t Stereo;
  uint8_t Flags;
  uint8_t SampleBytes;  // 1 or 2
};

int16_t DetectSoundCard(SoundCardInfo& card);
int16_t DetectCardType(SoundCardInfo& card, uint8_t card_id);

// Options bit 0: mix at 16-bit precision on 8-bit cards; bit 2: no stereo
// (ids 3 to 6). The kit leaves the timer alone and runs only inside
// PollPlayer; no_timer false is taken the same way.
int16_t StartSoundKit(const SoundCardInfo& card, uint16_t rate, uint16_t buffer_length, uint16_t options,
                      bool no_timer);
int16_t StartOutput();
// Silence from where the card is on; returns once the card has played out
// what was mixed ahead of it (tens of milliseconds).
void SilenceOutput();
void SetMasterVolume(uint8_t volume);  // 0..64; above 64 ignored

// The kit's closing procedures go on the program's exit-handler chain, which
// runs them when the program ends, by whatever way, last registered first.
void RegisterExitHandler(void (*procedure)());

// ---- Modules ----------------------------------------------------------------

struct InstrumentRecord {  // the 65-byte form
  uint8_t InstrumentKind;  // 0 empty, 1 sampled
  char InstrumentName[32];
  char SampleFileName[13];
  const uint8_t* SampleRef;  // the sample's data, or none
  uint32_t SampleLength;
  uint16_t SampleRate;  // Hz at note 60
  uint8_t DefaultVolume;
  uint32_t LoopStart;
  uint32_t LoopEnd;  // 0: no loop
};

struct TrackEvent {
  uint8_t Row;  // FFh ends the track
  uint8_t Command;
  uint8_t Argument;
};

struct TrackRecord {
  uint16_t EventCount;
  TrackEvent* Events;
};

struct PatternRecord {
  TrackRecord* Tracks[16];  // none beyond the module's ChannelCount
};

struct ModuleRecord {
  uint8_t ModuleKind;  // 3 once the magic was accepted
  char ModuleName[32];
  uint8_t ChannelCount;
  int8_t Panning[16];  // -63 left .. +63 right
  uint8_t InstrumentCount;
  InstrumentRecord* Instruments;
  uint8_t PatternCount;
  PatternRecord* Patterns;
  uint16_t TrackCount;
  TrackRecord** Tracks;  // indexed 0..TrackCount; entry 0 is none
  uint8_t Tempo;
  uint8_t Speed;
};

// The reader's error after a failed load: -1 out of memory, -2 the file
// cannot be opened or a read failed, -3 no module the kit can play.
extern int16_t ModuleError;
ModuleRecord* LoadModule(const char* path, int32_t offset);
// The mixer fades a stopped note out over about a millisecond, reading its
// sample meanwhile: free a module only once its channels are silent.
void FreeModule(ModuleRecord*& module);

int16_t OpenChannels(uint8_t channel_count, uint8_t curve_type, const void* curve);
int16_t PlayModule(ModuleRecord* module, uint16_t play_options);  // bit 0: loop
// Keeps a lead of about four displayed frames of mixed sound ahead of the
// card: mixes what the card played since the last call and runs the song's
// ticks within it; returns at once before the start or when re-entered.
void PollPlayer();
void StopModule();
