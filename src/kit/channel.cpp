// A channel's events and effects, tick by tick, with ProTracker's semantics
// and units: pitch is an Amiga period (428 at note 60), volume 0..64, and the
// per-tick effects act on every tick of a row but its first.
//
// A row's events on one channel take effect in three steps: first the
// instrument and the effects that decide how the note starts (tone
// portamento, sample offset, note delay), then the note, then every other
// effect, so a row reads the same whatever order its events come in.
#include "kit/channel.h"

#include <cstring>

#include "kit/mixer.h"

namespace {

constexpr uint8_t kNoInstrument = 0xFF;
constexpr uint8_t kMaxVolume = 64;
constexpr uint8_t kCurrentNote = 0x7F;
constexpr uint8_t kKeepVolume = 0xFF;
constexpr uint8_t kFirstEffect = 0x80;
constexpr int8_t kFullPanning = 63;

// ProTracker's periods from C-1 to B-3 (notes 48 to 83, finetune 0); the
// octaves beyond double or halve them.
constexpr uint8_t kTableFirstNote = 48;
constexpr uint16_t kPeriods[36] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
    302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
};
// The periods that follow that table in ProTracker's own (those of finetune
// +1, from C-1): an arpeggio that runs past B-3 takes them, as ProTracker's does.
constexpr uint16_t kPeriodsBeyond[15] = {850, 802, 757, 715, 674, 637, 601, 567,
                                         535, 505, 477, 450, 425, 401, 379};
// Pitch slides stop at ProTracker's limits, B-3 and C-1; a period already
// beyond a limit (a note outside those octaves) stays where it is.
constexpr uint16_t kShortestSlidPeriod = 113, kLongestSlidPeriod = 856;

// ProTracker's vibrato and tremolo sine, a half wave in 32 steps.
constexpr uint8_t kSine[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
                               255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

// 2^(-k/12) in 16.16: the period k semitones up, for arpeggio beyond the table.
constexpr uint32_t kSemitoneRatio[16] = {65536, 61858, 58386, 55109, 52016, 49097, 46341, 43740,
                                         41285, 38968, 36781, 34716, 32768, 30929, 29193, 27554};

uint16_t NotePeriod(uint8_t note) {
  if (note < kTableFirstNote) {
    int octaves = (kTableFirstNote - note + 11) / 12;
    return uint16_t(kPeriods[note + 12 * octaves - kTableFirstNote] << octaves);
  }
  if (note < kTableFirstNote + 36) return kPeriods[note - kTableFirstNote];
  int octaves = (note - kTableFirstNote - 24) / 12;
  uint16_t period = kPeriods[note - 12 * octaves - kTableFirstNote];
  return uint16_t((period + (1 << (octaves - 1))) >> octaves);
}

uint8_t ClampVolume(int volume) {
  return uint8_t(volume < 0 ? 0 : volume > kMaxVolume ? kMaxVolume : volume);
}

int8_t ClampPanning(int8_t panning) {
  return int8_t(panning < -kFullPanning ? -kFullPanning : panning > kFullPanning ? kFullPanning : panning);
}

// Axy: x up, else y down.
uint8_t SlideVolume(uint8_t volume, uint8_t xy) {
  return xy >> 4 ? ClampVolume(volume + (xy >> 4)) : ClampVolume(volume - (xy & 15));
}

void SlidePeriod(Channel& ch, int delta) {
  uint16_t period = ch.state.Period;
  if (period == 0) return;
  int shortest = period < kShortestSlidPeriod ? period : kShortestSlidPeriod;
  int longest = period > kLongestSlidPeriod ? period : kLongestSlidPeriod;
  int slid = period + delta;
  ch.state.Period = uint16_t(slid < shortest ? shortest : slid > longest ? longest : slid);
}

void TonePortamento(Channel& ch) {
  uint16_t target = ch.target_period, period = ch.state.Period;
  if (target == 0 || period == 0) return;
  if (period < target)
    period = period + ch.tone_speed < target ? uint16_t(period + ch.tone_speed) : target;
  else
    period = period > target + ch.tone_speed ? uint16_t(period - ch.tone_speed) : target;
  ch.state.Period = period;
  if (period == target) ch.target_period = 0;
}

// The sine wave's value at a position 0..63: the first half positive.
int Wave(uint8_t position, uint8_t depth, int shift) {
  int delta = (kSine[position & 31] * depth) >> shift;
  return position & 32 ? -delta : delta;
}

void ClearRowEffects(Channel& ch) {
  ch.note_on_row = false;
  ch.volume_slide = 0;
  ch.portamento = 0;
  ch.portamento_direction = 0;
  ch.tone_portamento = ch.vibrato = ch.tremolo = false;
  ch.arpeggio = 0;
  ch.retrigger = 0;
  ch.cut_pending = ch.note_pending = ch.offset_given = false;
  ch.delay_tick = 0;
  ch.fine_volume_slide = ch.fine_portamento = 0;
}

void StopSample(Channel& ch) {
  ch.sample = nullptr;
  ch.start_pending = false;
  ch.stop_pending = true;
  ch.state.Sounding = false;
}

void StartSample(Channel& ch, const ModuleRecord& m, uint32_t offset) {
  const InstrumentRecord* in =
      ch.state.Instrument < m.InstrumentCount ? &m.Instruments[ch.state.Instrument] : nullptr;
  if (!in || !in->SampleRef || in->SampleLength == 0) return StopSample(ch);
  if (offset >= in->SampleLength) {
    // An offset past the end plays the loop, or nothing.
    if (in->LoopEnd == 0) return StopSample(ch);
    offset = in->LoopStart;
  }
  ch.sample = in;
  ch.start_pending = true;
  ch.start_offset = offset;
  ch.state.Sounding = true;
  ch.state.Offset = offset;
  ++ch.state.Starts;
}

// A sample offset moves the start of the channel's notes on by xx x 256
// bytes, while it stays within the sample.
uint32_t MovedStart(const Channel& ch, const ModuleRecord& m) {
  uint32_t start = ch.note_start + ch.offset_memory * 256u;
  bool within =
      ch.state.Instrument < m.InstrumentCount && start < m.Instruments[ch.state.Instrument].SampleLength;
  return within ? start : ch.note_start;
}

void PlayNote(Channel& ch, const ModuleRecord& m, const TrackEvent& event) {
  if (event.Command == kCurrentNote && ch.state.Period == 0) return;  // no note yet
  uint8_t note = event.Command == kCurrentNote ? ch.state.Note : event.Command;
  if (event.Argument != kKeepVolume) ch.state.Volume = ClampVolume(event.Argument);
  uint16_t period = NotePeriod(note);
  if (ch.tone_portamento) {
    // The note becomes the slide's goal; on a channel that has played no
    // note yet there is nothing to slide, and nothing sounds.
    ch.target_period = period;
    if (ch.offset_given) ch.note_start = MovedStart(ch, m);
    if (ch.state.Period != 0) ch.state.Note = note;
    return;
  }
  ch.state.Note = note;
  ch.state.Period = period;
  ch.vibrato_position = ch.tremolo_position = 0;
  uint32_t start = ch.note_start;
  if (ch.offset_given) {
    start += ch.offset_memory * 256u;
    ch.note_start = MovedStart(ch, m);
  }
  StartSample(ch, m, start);
}

// Effects that decide how the row's note starts.
void PrepareNote(Channel& ch, const ModuleRecord& m, uint8_t effect, uint8_t argument) {
  switch (effect) {
    case kEffectInstrument:
      if (argument < m.InstrumentCount) {
        ch.state.Instrument = argument;
        ch.state.Volume = ClampVolume(m.Instruments[argument].DefaultVolume);
        ch.note_start = 0;
      }
      return;
    case kEffectTonePortamento:
      if (argument) ch.tone_speed = argument;
      ch.tone_portamento = true;
      return;
    case kEffectTonePortamentoSlide:
      ch.tone_portamento = true;
      return;
    case kEffectSampleOffset:
      if (argument) ch.offset_memory = argument;
      ch.offset_given = true;
      return;
    case kEffectNoteDelay:
      ch.delay_tick = argument;
      return;
    default:
      return;
  }
}

void SetWave(uint8_t argument, uint8_t& speed, uint8_t& depth) {
  if (argument >> 4) speed = argument >> 4;
  if (argument & 15) depth = argument & 15;
}

// Every other effect, after the note.
void ApplyEffect(Channel& ch, uint8_t effect, uint8_t argument, RowControl& control) {
  switch (effect) {
    case kEffectSpeed:
      control.speed = argument;
      return;
    case kEffectTempo:
      control.tempo = argument;
      return;
    case kEffectPatternBreak:
      control.pattern_break = true;
      return;
    case kEffectJump:
      control.jump = argument;
      return;
    case kEffectPatternDelay:
      control.pattern_delay = argument;
      return;
    case kEffectVolume:
      ch.state.Volume = ClampVolume(argument);
      return;
    case kEffectVolumeSlide:
    case kEffectTonePortamentoSlide:
      ch.volume_slide = argument;
      return;
    case kEffectVibratoSlide:
      ch.volume_slide = argument;
      ch.vibrato = true;
      return;
    case kEffectPortamentoUp:
    case kEffectPortamentoDown:
      ch.portamento = argument;
      ch.portamento_direction = effect == kEffectPortamentoUp ? -1 : 1;
      return;
    case kEffectVibrato:
      SetWave(argument, ch.vibrato_speed, ch.vibrato_depth);
      ch.vibrato = true;
      return;
    case kEffectTremolo:
      SetWave(argument, ch.tremolo_speed, ch.tremolo_depth);
      ch.tremolo = true;
      return;
    case kEffectArpeggio:
      ch.arpeggio = argument;
      return;
    case kEffectRetrigger:
      ch.retrigger = argument;
      return;
    case kEffectNoteCut:
      if (argument == 0) {
        ch.state.Volume = 0;
      } else {
        ch.cut_tick = argument;
        ch.cut_pending = true;
      }
      return;
    case kEffectFineVolumeSlide:
      ch.fine_volume_slide = argument;
      return;
    case kEffectFinePortamento:
      ch.fine_portamento = argument;
      return;
    case kEffectPanning:
      ch.state.Panning = ClampPanning(int8_t(argument));
      return;
    default:
      return;  // the instrument and note effects were taken before the note; others are unknown
  }
}

// Fine slides act once, on the row's first tick (and again on each first
// tick of the row's repeats by a pattern delay). An argument of 0 does nothing.
void FineSlides(Channel& ch) {
  if (ch.fine_volume_slide) ch.state.Volume = SlideVolume(ch.state.Volume, ch.fine_volume_slide);
  uint8_t xy = ch.fine_portamento;
  if (xy) SlidePeriod(ch, xy >> 4 ? -(xy >> 4) : xy & 15);
}

// A retrigger starts the sample again where the channel's notes start.
void Restart(Channel& ch) {
  if (!ch.sample) return;
  ch.start_pending = true;
  ch.start_offset = ch.note_start;
  ch.state.Sounding = true;
  ch.state.Offset = ch.note_start;
  ++ch.state.Starts;
}

// As ProTracker: within its table, the first note whose period is not longer
// than the channel's, then `semitones` up the table; beyond it, the
// equal-tempered ratio.
int ArpeggioPeriod(int period, uint8_t semitones) {
  if (semitones == 0) return period;
  if (period <= kPeriods[0] && period >= kPeriods[35]) {
    int i = 0;
    while (kPeriods[i] > period) ++i;
    return i + semitones <= 35 ? kPeriods[i + semitones] : kPeriodsBeyond[i + semitones - 36];
  }
  return int((uint32_t(period) * kSemitoneRatio[semitones] + 32768) >> 16);
}

uint32_t Rate(uint16_t sample_rate, uint16_t period) {
  uint64_t rate = (uint64_t(sample_rate) * kMiddlePeriod << 16) / (period ? period : 1);
  return rate > UINT32_MAX ? UINT32_MAX : uint32_t(rate);
}

}  // namespace

void ResetChannel(Channel& ch, int8_t panning) {
  std::memset(&ch, 0, sizeof ch);
  ch.state.Instrument = kNoInstrument;
  ch.state.Volume = ch.state.OutputVolume = kMaxVolume;
  ch.state.Panning = ClampPanning(panning);
}

void StartChannelRow(Channel& ch, const ModuleRecord& m, const TrackEvent* events, uint16_t count,
                     uint8_t row, RowControl& control) {
  ClearRowEffects(ch);
  const TrackEvent* note = nullptr;
  for (uint16_t i = 0; i < count; ++i) {
    const TrackEvent& e = events[i];
    if (e.Row != row) continue;
    if (e.Command < kFirstEffect)
      note = &e;
    else
      PrepareNote(ch, m, e.Command, e.Argument);
  }
  if (note) {
    ch.note_on_row = true;
    if (ch.delay_tick) {
      ch.note_pending = true;
      ch.delayed_note = *note;
    } else {
      PlayNote(ch, m, *note);
    }
  }
  for (uint16_t i = 0; i < count; ++i)
    if (events[i].Row == row && events[i].Command >= kFirstEffect)
      ApplyEffect(ch, events[i].Command, events[i].Argument, control);
  FineSlides(ch);
  // An offset on a row whose note does not start now moves where the next starts.
  if (ch.offset_given && !note) ch.note_start = MovedStart(ch, m);
  if (ch.retrigger && !ch.note_on_row) Restart(ch);
  ch.state.OutputPeriod = ch.state.Period;
  ch.state.OutputVolume = ch.state.Volume;
}

void RepeatChannelRow(Channel& ch, const ModuleRecord& m) {
  FineSlides(ch);
  RunChannelTick(ch, m, 0);
}

void RunChannelTick(Channel& ch, const ModuleRecord& m, uint8_t tick) {
  if (ch.volume_slide) ch.state.Volume = SlideVolume(ch.state.Volume, ch.volume_slide);
  if (ch.portamento_direction) SlidePeriod(ch, ch.portamento_direction * ch.portamento);
  if (ch.tone_portamento) TonePortamento(ch);
  int period = ch.state.Period;
  if (ch.arpeggio) {
    uint8_t phase = tick % 3;
    uint8_t semitones = phase == 1 ? ch.arpeggio >> 4 : phase == 2 ? ch.arpeggio & 15 : 0;
    period = ArpeggioPeriod(period, semitones);
  }
  if (ch.vibrato) {
    period += Wave(ch.vibrato_position, ch.vibrato_depth, 7);
    ch.vibrato_position = (ch.vibrato_position + ch.vibrato_speed) & 63;
  }
  int volume = ch.state.Volume;
  if (ch.tremolo) {
    volume = ClampVolume(volume + Wave(ch.tremolo_position, ch.tremolo_depth, 6));
    ch.tremolo_position = (ch.tremolo_position + ch.tremolo_speed) & 63;
  }
  // On a tick 0 (a repeated row's), a note of the row counts as its retrigger.
  if (ch.retrigger && tick % ch.retrigger == 0 && !(tick == 0 && ch.note_on_row)) Restart(ch);
  if (ch.cut_pending && tick == ch.cut_tick) {
    ch.cut_pending = false;
    ch.state.Volume = 0;
    volume = 0;
  }
  if (ch.note_pending && tick == ch.delay_tick) {
    ch.note_pending = false;
    PlayNote(ch, m, ch.delayed_note);
    period = ch.state.Period;
    volume = ch.state.Volume;
  }
  ch.state.OutputPeriod = uint16_t(period < 1 ? 1 : period);
  ch.state.OutputVolume = uint8_t(volume);
}

void UpdateVoice(Channel& ch, uint8_t index) {
  if (ch.stop_pending) {
    VoiceStop(index);
    ch.stop_pending = false;
  }
  if (!ch.sample) return;
  if (ch.start_pending) {
    const InstrumentRecord& s = *ch.sample;
    VoiceStart(index, s.SampleRef, s.SampleLength, s.LoopStart, s.LoopEnd, ch.start_offset);
    ch.start_pending = false;
    ch.sent_valid = false;
  }
  uint32_t rate = Rate(ch.sample->SampleRate, ch.state.OutputPeriod);
  if (!ch.sent_valid || rate != ch.sent_rate) VoiceSetRate(index, rate);
  if (!ch.sent_valid || ch.state.OutputVolume != ch.sent_volume) VoiceSetVolume(index, ch.state.OutputVolume);
  if (!ch.sent_valid || ch.state.Panning != ch.sent_panning) VoiceSetPanning(index, ch.state.Panning);
  ch.sent_rate = rate;
  ch.sent_volume = ch.state.OutputVolume;
  ch.sent_panning = ch.state.Panning;
  ch.sent_valid = true;
}

void SilenceChannel(Channel& ch, uint8_t index) {
  VoiceStop(index);
  ch.sample = nullptr;
  ch.start_pending = ch.stop_pending = false;
  ch.state.Sounding = false;
}
