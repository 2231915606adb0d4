// One channel of the module player: its note, effects and effect memories,
// and what its voice was last told. The song's clock (player.cpp) calls these
// for each channel at every tick; the events and effects are in channel.cpp.
#pragma once

#include <cstdint>

#include "kit/kit.h"
#include "kit/player.h"

// What a row's effects ask of the song as a whole.
struct RowControl {
  uint8_t speed = 0;  // 0: unchanged
  uint8_t tempo = 0;  // 0: unchanged
  bool pattern_break = false;
  int16_t jump = -1;  // pattern number, or -1
  uint8_t pattern_delay = 0;
};

struct Channel {
  PlayerChannelState state;
  const TrackRecord* track;  // the current pattern's track, or none
  uint16_t next_event;

  // The row's effects, cleared at each new row.
  bool note_on_row;
  uint8_t volume_slide;         // xy
  uint8_t portamento;           // periods per tick
  int8_t portamento_direction;  // -1 up (shorter period), +1 down, 0 none
  bool tone_portamento, vibrato, tremolo;
  uint8_t arpeggio;                         // xy, 0 none
  uint8_t retrigger, cut_tick, delay_tick;  // 0 / FFh: none
  bool cut_pending;
  bool note_pending;
  TrackEvent delayed_note;
  bool offset_given;
  uint8_t fine_volume_slide, fine_portamento;  // xy of the row's fine slides, 0 none

  // Effect memories, kept from row to row as ProTracker keeps them.
  uint16_t target_period;
  uint8_t tone_speed;
  uint8_t vibrato_speed, vibrato_depth, vibrato_position;
  uint8_t tremolo_speed, tremolo_depth, tremolo_position;
  uint8_t offset_memory;
  // Where the channel's notes start in their sample: sample offsets move it
  // on, an instrument event puts it back to the sample's beginning.
  uint32_t note_start;

  // The sample playing and the voice's last settings.
  const InstrumentRecord* sample;
  bool start_pending, stop_pending;
  uint32_t start_offset;
  uint32_t sent_rate;
  uint8_t sent_volume;
  int8_t sent_panning;
  bool sent_valid;
};

void ResetChannel(Channel& ch, int8_t panning);
// Tick 0 of a row: the row's events (those with this Row among `count`).
void StartChannelRow(Channel& ch, const ModuleRecord& module, const TrackEvent* events, uint16_t count,
                     uint8_t row, RowControl& control);
// Tick 0 of a row that a pattern delay repeats: the row's fine slides once
// more, then the tick's effects as on any other tick.
void RepeatChannelRow(Channel& ch, const ModuleRecord& module);
// Any later tick.
void RunChannelTick(Channel& ch, const ModuleRecord& module, uint8_t tick);
// Passes the tick's outcome to the channel's voice.
void UpdateVoice(Channel& ch, uint8_t index);
void SilenceChannel(Channel& ch, uint8_t index);
