// The module player's song: its clock, its position (pattern, row, tick) and
// the order of patterns, breaks, jumps and the loop. Every pattern has 64
// rows, a row lasts Speed ticks, and the ticks come Tempo x 2 / 5 times a
// second of the mixer's output, so the song's timing depends only on the
// frames mixed, never on when or how often the program polls.
#include "kit/player.h"

#include <cstring>

#include "kit/channel.h"
#include "kit/kit.h"
#include "kit/mixer.h"

namespace {

constexpr uint8_t kRows = 64;
constexpr uint8_t kMaxChannels = 16;
constexpr uint8_t kEndRow = 0xFF;
constexpr uint16_t kLoopOption = 1;

const ModuleRecord* Song;
uint16_t Options;
bool Playing;
uint8_t Pattern, Row, Tick, Speed, Tempo;
uint8_t LastTick;                // the tick of the row that ran last
uint8_t DelayRows, DelayRepeat;  // a pattern delay: the row's repeats, and the current one
bool RowDone;                    // the row's last tick ran; the next tick moves on
int16_t PendingJump;
bool PendingBreak;
uint32_t FramesLeft;  // until the next tick
uint32_t FrameCarry;  // the remainder of the tick lengths so far
Channel Channels[kMaxChannels];

// Tempo 1 and 2 would give no tick at all: the song then ticks once a second.
uint32_t TicksPerSecond() {
  uint32_t ticks = Tempo * 2u / 5u;
  return ticks ? ticks : 1;
}

uint32_t NextTickLength() {
  uint32_t ticks = TicksPerSecond();
  uint32_t frames = MixerRate() + FrameCarry;
  FrameCarry = frames % ticks;
  return frames / ticks;
}

// A channel without a track in the pattern (its slot 0, or beyond the
// module's tracks) is silent for the whole pattern: its note stops with the
// mixer's release ramp.
void EnterPattern(uint8_t pattern) {
  Pattern = pattern;
  Row = 0;
  for (uint8_t c = 0; c < Song->ChannelCount; ++c) {
    Channels[c].track = Song->Patterns[pattern].Tracks[c];
    Channels[c].next_event = 0;
    if (!Channels[c].track) SilenceChannel(Channels[c], c);
  }
}

// The next pattern in the song's order, or false at the end of a song that
// does not loop.
bool MoveToPattern(uint32_t pattern) {
  if (pattern >= Song->PatternCount) {
    if (!(Options & kLoopOption)) return false;
    pattern = 0;
  }
  EnterPattern(uint8_t(pattern));
  return true;
}

bool NextRow() {
  if (PendingJump >= 0) {
    uint8_t target = uint8_t(PendingJump);
    PendingJump = -1;
    PendingBreak = false;
    return MoveToPattern(target);
  }
  if (PendingBreak) {
    PendingBreak = false;
    return MoveToPattern(Pattern + 1u);
  }
  if (++Row < kRows) return true;
  return MoveToPattern(Pattern + 1u);
}

// The channel's events at this row: those the track holds up to the row,
// stopping at the end row and at the end of its events.
void StartRow() {
  RowControl control;
  for (uint8_t c = 0; c < Song->ChannelCount; ++c) {
    Channel& ch = Channels[c];
    const TrackEvent* events = nullptr;
    uint16_t first = ch.next_event;
    if (ch.track) {
      events = ch.track->Events;
      while (ch.next_event < ch.track->EventCount) {
        uint8_t row = events[ch.next_event].Row;
        if (row == kEndRow || row > Row) break;
        ++ch.next_event;
      }
    }
    StartChannelRow(ch, *Song, events ? events + first : nullptr, uint16_t(ch.next_event - first), Row,
                    control);
  }
  if (control.speed) Speed = control.speed;
  if (control.tempo) Tempo = control.tempo;
  if (control.pattern_delay) DelayRows = control.pattern_delay;
  if (control.pattern_break) PendingBreak = true;
  // A jump back to this or an earlier pattern is the song's loop.
  if (control.jump >= 0 && (control.jump > Pattern || (Options & kLoopOption))) PendingJump = control.jump;
}

void StopSong() {
  if (Song)
    for (uint8_t c = 0; c < Song->ChannelCount; ++c) SilenceChannel(Channels[c], c);
  Playing = false;
}

}  // namespace

uint32_t PlayerFramesUntilTick() {
  if (!Playing || MixerRate() == 0) return UINT32_MAX;
  return FramesLeft;
}

void PlayerAdvance(uint32_t frames) { FramesLeft = frames < FramesLeft ? FramesLeft - frames : 0; }

void MixSong(uint8_t* out, uint32_t frames) {
  while (frames > 0) {
    uint32_t count = frames;
    if (PlayerFramesUntilTick() != UINT32_MAX) {  // a song plays: its ticks split the frames
      if (FramesLeft == 0) {
        PlayerTick();
        continue;
      }
      if (FramesLeft < count) count = FramesLeft;
      FramesLeft -= count;
    }
    MixerRender(out, count);
    frames -= count;
    if (frames > 0) out += count * MixerFrameBytes();  // only a tick splits a call's frames
  }
}

void PlayerTick() {
  if (!Playing) return;
  if (RowDone) {
    RowDone = false;
    if (!NextRow()) return StopSong();
  }
  if (Tick == 0 && DelayRepeat == 0) {
    StartRow();
  } else if (Tick == 0) {
    for (uint8_t c = 0; c < Song->ChannelCount; ++c) RepeatChannelRow(Channels[c], *Song);
  } else {
    for (uint8_t c = 0; c < Song->ChannelCount; ++c) RunChannelTick(Channels[c], *Song, Tick);
  }
  for (uint8_t c = 0; c < Song->ChannelCount; ++c) UpdateVoice(Channels[c], c);
  FramesLeft = NextTickLength();
  LastTick = Tick;
  if (++Tick < Speed) return;
  Tick = 0;
  if (DelayRepeat < DelayRows) {
    ++DelayRepeat;
  } else {
    DelayRepeat = DelayRows = 0;
    RowDone = true;
  }
}

int16_t PlayModule(ModuleRecord* module, uint16_t play_options) {
  StopModule();
  if (!module || module->ModuleKind != 3 || module->PatternCount == 0 || module->ChannelCount == 0 ||
      module->ChannelCount > kMaxChannels)
    return -1;
  Song = module;
  Options = play_options;
  Tempo = module->Tempo;
  Speed = module->Speed;
  Tick = LastTick = DelayRows = DelayRepeat = 0;
  RowDone = PendingBreak = false;
  PendingJump = -1;
  FramesLeft = FrameCarry = 0;
  for (uint8_t c = 0; c < kMaxChannels; ++c)
    ResetChannel(Channels[c], c < module->ChannelCount ? module->Panning[c] : 0);
  EnterPattern(0);
  Playing = true;
  return 0;
}

void StopModule() {
  StopSong();
  Song = nullptr;
}

const PlayerChannelState& PlayerChannel(uint8_t channel) {
  return Channels[channel < kMaxChannels ? channel : 0].state;
}

PlayerSongState PlayerSong() { return {Playing, Pattern, Row, LastTick, Speed, Tempo}; }
