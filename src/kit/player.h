// The module player: its clock, driven by PollPlayer, and the state of the
// song and its channels, for tests and tools that follow a song tick by tick.
// PlayModule and StopModule (kit.h) start and stop it. (Added to the agreed
// interface: the effect numbers and the state accessors below the clock.)
#pragma once

#include <cstdint>

// The song's clock, driven by MixSong's loop:
//   while frames remain: k = PlayerFramesUntilTick(); if (k == 0) { PlayerTick(); continue; }
//                        m = min(remaining, k); mix m frames; PlayerAdvance(m);
// PlayerFramesUntilTick returns UINT32_MAX when no song plays. Timing is exact at MixerRate():
// ticks at Tempo*2/5 per second (integer division), carried with a remainder so no drift.
uint32_t PlayerFramesUntilTick();
void PlayerTick();  // runs one tick of the song: rows, events, effects -> Voice* calls
void PlayerAdvance(uint32_t frames);

// Mixes the next `frames` frames of the song into `out` in the mixer's
// format, running each tick that falls due before a frame; a tick due after
// the last frame waits for the next call. PollPlayer mixes the ring with it.
void MixSong(uint8_t* out, uint32_t frames);

// The effect commands of a track event (Command 80h..96h). Arguments and
// per-tick behaviour follow ProTracker's effect of the same name; xy is a byte
// of two nibbles. docs/module-format.md gives each in full.
enum : uint8_t {
  kEffectInstrument = 0x80,           // instrument index; volume := its DefaultVolume
  kEffectSpeed = 0x81,                // ticks per row; 0 ignored
  kEffectVolumeSlide = 0x82,          // x0 up, 0y down, per tick after the first
  kEffectVolume = 0x83,               // 0..64
  kEffectPortamentoUp = 0x84,         // periods per tick
  kEffectPortamentoDown = 0x85,       // periods per tick
  kEffectTonePortamento = 0x86,       // periods per tick toward the row's note; 0 keeps the last
  kEffectTonePortamentoSlide = 0x87,  // tone portamento goes on, volume slide xy
  kEffectVibrato = 0x88,              // x speed, y depth; 0 keeps the last
  kEffectVibratoSlide = 0x89,         // vibrato goes on, volume slide xy
  kEffectTremolo = 0x8A,              // x speed, y depth; 0 keeps the last
  kEffectArpeggio = 0x8B,             // note, +x, +y semitones in turn
  kEffectPatternBreak = 0x8C,         // next row is row 0 of the next pattern
  kEffectJump = 0x8D,                 // next row is row 0 of pattern Argument
  kEffectSampleOffset = 0x8E,         // the row's note starts at Argument x 256; 0 keeps the last
  kEffectRetrigger = 0x8F,            // restart the sample every Argument ticks
  kEffectNoteCut = 0x90,              // volume 0 at tick Argument
  kEffectNoteDelay = 0x91,            // the row's note starts at tick Argument
  kEffectFineVolumeSlide = 0x92,      // x0 up, 0y down, once
  kEffectFinePortamento = 0x93,       // x0 up, 0y down by periods, once
  kEffectPatternDelay = 0x94,         // the row lasts Argument rows more
  kEffectTempo = 0x95,                // 0 ignored
  kEffectPanning = 0x96,              // signed, -63 left .. +63 right
};

// The period of note 60, at which a sample plays at its SampleRate; a note
// lower by 12 has twice the period. Rates follow SampleRate x 428 / period.
constexpr uint16_t kMiddlePeriod = 428;

// What a channel plays, as it stands after the last tick.
struct PlayerChannelState {
  uint8_t Instrument;     // index of the last selected instrument, FFh none
  uint8_t Note;           // the last note given
  uint16_t Period;        // the note's period after slides; 0 before the first note
  uint16_t OutputPeriod;  // this tick's period, with vibrato or arpeggio
  uint8_t Volume;         // 0..64, after slides
  uint8_t OutputVolume;   // this tick's volume, with tremolo
  int8_t Panning;         // -63 left .. +63 right
  bool Sounding;          // a sample was started and not stopped since
  uint8_t Starts;         // counts the sample's starts (notes, retriggers), wrapping
  uint32_t Offset;        // the byte the sample last started at
};

struct PlayerSongState {
  bool Playing;
  uint8_t Pattern, Row, Tick;  // the tick that ran last
  uint8_t Speed, Tempo;
};

const PlayerChannelState& PlayerChannel(uint8_t channel);  // 0..15
PlayerSongState PlayerSong();
