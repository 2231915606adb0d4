// The music's start-up: the processor check, the card detection, the
// configuration screen and its settings byte, then the kit, the module
// appended to the executable, and the song.
#include "assets/appended_block.h"
#include "driver/processor.h"
#include "music/music.h"
#include "music/tables.h"
#include "pc/pc.h"
#include "setup/screen.h"
#include "setup/settings.h"

bool SoundOn;
uint8_t MusicVolume;
ModuleRecord* Module;

namespace {
constexpr uint16_t kBufferLength = 2048;
constexpr uint16_t kOptions = 1;  // 16-bit precision on 8-bit cards
constexpr bool kNoTimer = true;
constexpr uint8_t kNoCurve = 1;
constexpr uint16_t kLoopSong = 1;
}  // namespace

void MusicStartUp() {
  SoundCardInfo card;
  SoundSetup setup;
  uint16_t rate;
  const char* path = pc::ProgramPath();

  if (DetectProcessor() <= 1) FatalError(kProcessorMessage);
  DetectSoundCard(card);
  setup.BoardRow = card.CardId != kNoCard ? BoardRowOfCard[card.CardId] : 1;
  setup.SpeedRow = ReadSettingsByte(path);
  SoundSetupScreen(setup);
  WriteSettingsByte(path, setup.SpeedRow);
  if (card.CardId == kNoCard || BoardRowOfCard[card.CardId] != setup.BoardRow) {
    DetectCardType(card, CardOfBoardRow[setup.BoardRow]);
  }

  SoundOn = true;
  MusicVolume = 64;
  if (card.CardId == kNoCard) SoundOn = false;
  if (!SoundOn) return;

  rate = RateOfSpeedRow[setup.SpeedRow];
  if (rate > card.MaxRate) rate = card.MaxRate;
  if (StartSoundKit(card, rate, kBufferLength, kOptions, kNoTimer) != 0) {
    SoundOn = false;
    return;
  }
  StartOutput();
  Module = LoadModule(path, ExeFileSize(path) - kAppendedBlockLength);
  if (!Module) {
    // Nothing to play: the card plays silence until the kit closes.
    SilenceOutput();
    StopModule();
    SoundOn = false;
    return;
  }
  OpenChannels(Module->ChannelCount, kNoCurve, nullptr);
  PlayModule(Module, kLoopSong);
}
