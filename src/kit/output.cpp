// The kit's start and its output: the card driver, the mixer's ring that the
// card loops over, and the poll that refills exactly what the card played,
// running the song's ticks in between.
#include <cstring>

#include "kit/drivers.h"
#include "kit/kit.h"
#include "kit/mixer.h"
#include "kit/player.h"
#include "music/music.h"
#include "pc/pc.h"

namespace {

// A displayed frame of the 70 Hz modes lasts 800 x 449 dots at 25.175 MHz.
constexpr uint64_t kDotsPerFrame = 800 * 449, kDotClockHz = 25175000;
// The ring holds at least this many displayed frames of sound, so that the
// polls once a frame and once a timer tick always come before the card
// plays a part of the ring a second time.
constexpr uint64_t kRingFrames = 4;

// SB Pro mixer: output control register, stereo and output filter off.
constexpr uint8_t kMixerOutputControl = 0x0E;
constexpr uint8_t kStereoBit = 0x02, kFilterOffBit = 0x20;

SoundCardInfo Card;
const CardDriver* Driver;
uint8_t* Ring;
uint32_t RingLength;
uint32_t WritePosition;
uint32_t FrameBytes;
bool Playing;  // the card loops over the ring; PollPlayer refills it
bool InPoll;

uint32_t RingLengthFor(uint16_t buffer_length, uint32_t frame_bytes, uint32_t rate) {
  uint32_t given = buffer_length / frame_bytes * frame_bytes;
  uint64_t needed_frames = (kRingFrames * rate * kDotsPerFrame + kDotClockHz - 1) / kDotClockHz;
  uint32_t needed = uint32_t(needed_frames) * frame_bytes;
  return given >= needed ? given : needed;
}

void CloseMixer() {
  Playing = false;
  if (Driver) Driver->stop(Card);
  if (Ring) pc::FreeMem(Ring, RingLength);
  Ring = nullptr;
  RingLength = 0;
  Driver = nullptr;
  MixerStop();
}

void ClosePlayer() {
  StopModule();
  VoicesStop();
}

}  // namespace

int16_t StartSoundKit(const SoundCardInfo& card, uint16_t rate, uint16_t buffer_length, uint16_t options,
                      bool no_timer) {
  // Polled only: the kit never takes the timer, whatever no_timer says.
  (void)no_timer;
  Card = card;
  Driver = DriverOfCard(Card.CardId);
  if (!Driver) return -2;
  if (Card.CardId == kSoundBlasterPro && (Card.Port == 0x220 || Card.Port == 0x240)) {
    pc::OutPort(Card.Port + 4, kMixerOutputControl);
    uint8_t control = pc::InPort(Card.Port + 5);
    pc::OutPort(Card.Port + 4, kMixerOutputControl);
    pc::OutPort(Card.Port + 5, control | kStereoBit | kFilterOffBit);
  }
  if ((options & 4) && Card.CardId >= kProAudioSpectrum && Card.CardId <= kSoundBlaster16) Card.Stereo = 0;
  if (!Driver->init(Card)) {
    Driver = nullptr;
    return -2;
  }

  if (rate < Card.MinRate) rate = Card.MinRate;
  if (rate > Card.MaxRate) rate = Card.MaxRate;
  MixerFormat format = {rate, Card.SampleBytes, Card.Stereo != 0, (options & 1) != 0};
  FrameBytes = uint32_t(Card.SampleBytes) * (Card.Stereo ? 2 : 1);
  RingLength = RingLengthFor(buffer_length, FrameBytes, rate);
  if (MixerStart(format)) Ring = static_cast<uint8_t*>(pc::TryGetMem(RingLength));
  if (!Ring) {  // the card goes back as it was
    MixerStop();
    Driver->stop(Card);
    Driver = nullptr;
    return -4;
  }
  WritePosition = 0;
  RegisterExitHandler(CloseMixer);

  if (!VoicesStart()) return -5;
  RegisterExitHandler(ClosePlayer);
  return 0;
}

int16_t StartOutput() {
  if (!Ring || !Driver) return -1;
  std::memset(Ring, MixerSilence(), RingLength);
  WritePosition = 0;
  if (!Driver->start(Card, Ring, RingLength, uint16_t(MixerRate()))) return -1;
  Playing = true;
  return 0;
}

void SilenceOutput() {
  if (!Ring) return;
  std::memset(Ring, MixerSilence(), RingLength);
  pc::DmaWritten(0, RingLength);
}

void SetMasterVolume(uint8_t volume) {
  if (volume <= 64) MixerSetMasterVolume(volume);
}

int16_t OpenChannels(uint8_t channel_count, uint8_t /*curve_type: only the linear curve*/, const void* /*curve*/) {
  if (channel_count < 1 || channel_count > 32) return -1;
  MixerSetChannels(channel_count);
  return 0;
}

void PollPlayer() {
  if (!Playing || InPoll) return;
  InPoll = true;
  uint32_t played = (pc::DmaPosition() + RingLength - WritePosition) % RingLength;
  uint32_t frames = played / FrameBytes;
  while (frames > 0) {
    uint32_t until_tick = PlayerFramesUntilTick();
    if (until_tick == 0) {
      PlayerTick();
      continue;
    }
    uint32_t count = frames < until_tick ? frames : until_tick;
    uint32_t to_ring_end = (RingLength - WritePosition) / FrameBytes;
    if (count > to_ring_end) count = to_ring_end;
    MixerRender(Ring + WritePosition, count);
    pc::DmaWritten(WritePosition, count * FrameBytes);
    WritePosition = (WritePosition + count * FrameBytes) % RingLength;
    PlayerAdvance(count);
    frames -= count;
  }
  InPoll = false;
}
