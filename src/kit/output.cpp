// The kit's start and its output: the card driver, the mixer's ring that the
// card loops over, and the poll that keeps a fixed lead of mixed sound ahead
// of the card's play position, running the song's ticks in between.
#include <cstring>

#include "kit/drivers.h"
#include "kit/kit.h"
#include "kit/mixer.h"
#include "kit/player.h"
#include "pc/pc.h"

namespace {

// A displayed frame of the 70 Hz modes lasts 800 x 449 dots at 25.175 MHz.
constexpr uint64_t kDotsPerFrame = 800 * 449, kDotClockHz = 25175000;
// The ring holds at least this many displayed frames of sound.
constexpr uint64_t kRingFrames = 4;
// The poll mixes this many displayed frames of sound ahead of the card, and
// at most the ring less one frame, so that the frame behind the card's
// position, which it may have taken and not yet read, is never the part the
// poll is about to write, and the shutdown has room for silence beyond the
// last sound mixed. The intro polls once a frame and once a fade step, at
// most two frames apart (three before its first poll, while the ring still
// holds the start's silence): the card never reaches the end of what was
// mixed. More lead would only delay every note against the picture.
constexpr uint64_t kLeadFrames = 4;
// A poll mixes nothing while less than this share of a displayed frame of
// sound is missing from the lead. Each mix costs more than its samples (every
// voice's span, the conversion's set-up), and the picture decoder polls after
// each of its tokens; a lead of four frames, polled at most two frames apart,
// keeps more than a frame ahead of the card all the same. What the card plays
// is the same whatever the polls: the mixer's output does not depend on how
// it is divided.
constexpr uint32_t kMinimumMixParts = 4;
// A wait of SilenceOutput for the card lasts at most this many BIOS timer
// ticks (55 ms each), in case the card has stopped.
constexpr uint8_t kWaitTicks = 3;

SoundCardInfo Card;
const CardDriver* Driver;
uint8_t* Ring;
uint32_t RingLength;
uint32_t FrameBytes;
uint32_t FrameOfSound;   // bytes the card plays in a displayed frame
uint32_t LeadBytes;      // how far the mix runs ahead of the card
uint32_t MinimumMix;     // bytes: a poll that finds fewer missing mixes nothing
uint32_t WritePosition;  // the end of what was mixed
uint32_t PlayPosition;   // the card's position at the last look
uint32_t AheadBytes;     // mixed and not yet played at the last look
bool Playing;            // the card loops over the ring; PollPlayer mixes ahead of it
bool InPoll;
// SilenceOutput's look at the card: its position, what it played since
// SilenceOutput began, and the stretch it leaves to be silenced behind it.
uint32_t CardPosition, CardPlayed;
uint32_t TrailFrom, TrailLength, TrailSilenced;

uint32_t BytesOfDisplayFrames(uint64_t display_frames, uint32_t rate) {
  uint64_t frames = (display_frames * rate * kDotsPerFrame + kDotClockHz - 1) / kDotClockHz;
  return uint32_t(frames) * FrameBytes;
}

uint32_t RingLengthFor(uint16_t buffer_length, uint32_t rate) {
  uint32_t given = buffer_length / FrameBytes * FrameBytes;
  uint32_t needed = BytesOfDisplayFrames(kRingFrames, rate);
  return given >= needed ? given : needed;
}

// Follows the card's play position: what it played since the last look is
// taken off the part mixed ahead. Once it passed the end of that part (the
// first poll, or the program did not poll in time), the mix starts again a
// displayed frame ahead of the card, never where the card is reading: that
// frame plays what the ring held.
void FollowCard() {
  uint32_t position = DmaChannelPosition(PlayChannel, RingLength);
  uint32_t played = (position + RingLength - PlayPosition) % RingLength;
  PlayPosition = position;
  if (played >= AheadBytes) {
    AheadBytes = FrameOfSound;
    WritePosition = (position + FrameOfSound) % RingLength;
  } else {
    AheadBytes -= played;
  }
}

// Writes `length` bytes of silence into the ring from `at` on, marked
// written as mixed sound is.
void WriteSilence(uint32_t at, uint32_t length) {
  while (length > 0) {
    uint32_t run = RingLength - at < length ? RingLength - at : length;
    std::memset(Ring + at, MixerSilence(), run);
    pc::DmaWritten(Ring + at, run);
    at = (at + run) % RingLength;
    length -= run;
  }
}

// Looks at the card and silences the stretch behind it up to a frame behind
// its position: byte n of the stretch once the card has played n + 1 bytes.
void FollowWithSilence() {
  uint32_t now = DmaChannelPosition(PlayChannel, RingLength);
  CardPlayed += (now + RingLength - CardPosition) % RingLength;
  CardPosition = now;
  uint32_t until = CardPlayed < TrailLength ? CardPlayed : TrailLength;
  WriteSilence((TrailFrom + TrailSilenced) % RingLength, until - TrailSilenced);
  TrailSilenced = until;
}

// Waits until the card has played `length` bytes more, silencing behind it.
void WaitForCard(uint32_t length) {
  uint16_t start = pc::BiosTickWord();
  FollowWithSilence();
  uint32_t until = CardPlayed + length;
  while (CardPlayed < until && uint16_t(pc::BiosTickWord() - start) < kWaitTicks) FollowWithSilence();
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
  if ((options & 4) && Card.CardId >= kProAudioSpectrum && Card.CardId <= kSoundBlaster16) Card.Stereo = 0;
  if (!Driver->init(Card)) {
    Driver = nullptr;
    return -2;
  }

  if (rate < Card.MinRate) rate = Card.MinRate;
  if (rate > Card.MaxRate) rate = Card.MaxRate;
  rate = Driver->rate(Card, rate);  // the nearest the card's clock plays
  MixerFormat format = {rate, Card.SampleBytes, Card.Stereo != 0, (options & 1) != 0};
  FrameBytes = uint32_t(Card.SampleBytes) * (Card.Stereo ? 2 : 1);
  RingLength = RingLengthFor(buffer_length, rate);
  FrameOfSound = BytesOfDisplayFrames(1, rate);
  LeadBytes = BytesOfDisplayFrames(kLeadFrames, rate);
  if (LeadBytes > RingLength - FrameOfSound) LeadBytes = RingLength - FrameOfSound;
  MinimumMix = FrameOfSound / kMinimumMixParts / FrameBytes * FrameBytes;
  if (MixerStart(format)) Ring = static_cast<uint8_t*>(pc::TryGetMem(RingLength));
  if (!Ring) {  // the card goes back as it was
    MixerStop();
    Driver->stop(Card);
    Driver = nullptr;
    return -4;
  }
  RegisterExitHandler(CloseMixer);

  if (!VoicesStart()) return -5;
  RegisterExitHandler(ClosePlayer);
  return 0;
}

int16_t StartOutput() {
  if (!Ring || !Driver) return -1;
  std::memset(Ring, MixerSilence(), RingLength);
  WritePosition = PlayPosition = AheadBytes = 0;
  if (!Driver->start(Card, Ring, RingLength, uint16_t(MixerRate()))) return -1;
  Playing = true;
  return 0;
}

// Silence goes only where the card has played and read: at once everywhere
// but the sound mixed ahead of it and the frame behind its position, which it
// may have taken and not yet read, then over those as the card moves a frame
// past them; it returns once a displayed frame of silence has played. So the
// sound mixed last (the end of a fade) is heard whole, falls to silence before
// the program goes on, and the card is never written under as it reads.
void SilenceOutput() {
  if (!Ring) return;
  if (!Playing) {
    std::memset(Ring, MixerSilence(), RingLength);
    return;
  }
  FollowCard();
  const uint32_t mixed = AheadBytes;
  TrailFrom = (PlayPosition + RingLength - FrameOfSound) % RingLength;
  TrailLength = FrameOfSound + mixed;
  TrailSilenced = CardPlayed = 0;
  CardPosition = PlayPosition;
  WriteSilence(WritePosition, RingLength - TrailLength);
  WaitForCard(mixed);
  WaitForCard(FrameOfSound);
  // A card that has not moved on in time leaves the frame behind it as it
  // was; what lies ahead of that is silenced all the same.
  uint32_t beyond = TrailSilenced + FrameOfSound;
  if (beyond < TrailLength) WriteSilence((TrailFrom + beyond) % RingLength, TrailLength - beyond);
  FollowCard();
}

void SetMasterVolume(uint8_t volume) {
  if (volume <= 64) MixerSetMasterVolume(volume);
}

int16_t OpenChannels(uint8_t channel_count, uint8_t /*curve_type: only the linear curve*/,
                     const void* /*curve*/) {
  if (channel_count < 1 || channel_count > 32) return -1;
  MixerSetChannels(channel_count);
  return 0;
}

void PollPlayer() {
  if (!Playing || InPoll) return;
  InPoll = true;
  FollowCard();
  uint32_t frames = LeadBytes - AheadBytes < MinimumMix ? 0 : (LeadBytes - AheadBytes) / FrameBytes;
  while (frames > 0) {
    uint32_t count = frames;
    uint32_t to_ring_end = (RingLength - WritePosition) / FrameBytes;
    if (count > to_ring_end) count = to_ring_end;
    MixSong(Ring + WritePosition, count);
    pc::DmaWritten(Ring + WritePosition, count * FrameBytes);
    WritePosition = (WritePosition + count * FrameBytes) % RingLength;
    AheadBytes += count * FrameBytes;
    frames -= count;
  }
  InPoll = false;
}
