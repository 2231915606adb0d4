// The software mixer: up to 32 voices of 8-bit unsigned samples, each with a
// rate, a volume and a panning, summed into the card's output format.
//
// A voice steps through its sample in 32.32 fixed point, so that a note keeps
// its pitch to a billionth of a sample per frame. Gains change over a short
// ramp, and a note that is cut or replaced fades out over the same ramp as a
// "tail" beside the new one, so that no step of our own making clicks. The
// inner loop is chosen per span of a voice: by the output's channels, by which
// sides the voice's panning reaches, and by the precision; within a span it
// runs without a test per sample.
#include "kit/mixer.h"

#include <cstring>

#include "pc/pc.h"

namespace {

constexpr uint8_t kVoiceCount = 32;
constexpr uint32_t kChunkFrames = 512;
constexpr int32_t kFullPanning = 63;

struct Voice {
  const uint8_t* data;
  uint32_t end;          // the sample's end, or the loop's end when it loops (exclusive)
  uint32_t loop_length;  // 0: no loop
  uint64_t position;     // samples, 32.32
  uint64_t step;         // samples per output frame, 32.32
  bool active;
  bool releasing;  // ramping to silence, then stops
  int32_t gain[2], target[2], ramp_step[2];
  uint32_t ramp_left;
};

// A channel's voice and, beside it, the note it replaced while that fades.
struct ChannelVoices {
  Voice voice;
  Voice tail;
  uint32_t rate;  // Hz, 16.16
  uint8_t volume;
  int8_t panning;
};

MixerFormat Format;
int32_t* Accumulator;  // kChunkFrames frames
ChannelVoices* Voices;  // kVoiceCount
uint8_t MixedChannels = kVoiceCount;
uint8_t MasterVolume = 64;
uint32_t RampFrames = 64;

uint32_t OutputChannels() { return Format.stereo ? 2 : 1; }

// The gains a channel's settings ask for: in units of 1/256 of a 16-bit step
// per sample step, so that each of MixedChannels voices at full volume
// reaches 1/MixedChannels of the output's range.
void TargetGains(const ChannelVoices& ch, int32_t gain[2]) {
  int64_t base = int64_t(65536 / MixedChannels) * ch.volume * MasterVolume;  // x 4096
  if (!Format.stereo) {  // mono: both sides of the panning together
    gain[0] = int32_t(base / 4096);
    gain[1] = 0;
    return;
  }
  gain[0] = int32_t(base * (kFullPanning - ch.panning) / (4096 * 2 * kFullPanning));
  gain[1] = int32_t(base * (kFullPanning + ch.panning) / (4096 * 2 * kFullPanning));
}

void RampTo(Voice& v, const int32_t target[2]) {
  v.target[0] = target[0];
  v.target[1] = target[1];
  if (v.gain[0] == target[0] && v.gain[1] == target[1]) {
    v.ramp_left = 0;
    return;
  }
  v.ramp_left = RampFrames;
  for (int c = 0; c < 2; ++c) v.ramp_step[c] = (target[c] - v.gain[c]) / int32_t(RampFrames);
}

void Release(Voice& v) {
  if (!v.active) return;
  if (v.gain[0] == 0 && v.gain[1] == 0) {
    v.active = false;
    return;
  }
  v.releasing = true;
  const int32_t silent[2] = {0, 0};
  RampTo(v, silent);
}

void Retarget(ChannelVoices& ch) {
  if (ch.voice.active && !ch.voice.releasing) {
    int32_t target[2];
    TargetGains(ch, target);
    RampTo(ch.voice, target);
  }
}

// ---- Inner loops -------------------------------------------------------------------

template <bool Coarse>
inline int32_t Term(int32_t sample, int32_t gain) {
  int32_t term = sample * gain;
  if constexpr (Coarse) term &= ~int32_t(0xFFFF);  // whole 8-bit steps
  return term;
}

// Constant gain; Stride output samples per frame, the voice adding to Lanes
// of them from lane First. Each turn mixes a frame of the span's first half
// and one of its second, whose position is exactly where the first half ends.
template <int Stride, int First, int Lanes, bool Coarse>
void MixSteady(Voice& v, int32_t* acc, uint32_t frames) {
  const uint8_t* data = v.data;
  const uint64_t step = v.step;
  const int32_t g0 = v.gain[First];
  [[maybe_unused]] const int32_t g1 = v.gain[1];
  const uint32_t half = frames / 2;
  uint64_t first = v.position, second = v.position + step * half;
  int32_t* out = acc + First;
  int32_t* const first_end = out + half * Stride;
  const ptrdiff_t apart = ptrdiff_t(half) * Stride;
  while (out != first_end) {
    int32_t a = int32_t(data[first >> 32]) - 128;
    int32_t b = int32_t(data[second >> 32]) - 128;
    first += step;
    second += step;
    out[0] += Term<Coarse>(a, g0);
    out[apart] += Term<Coarse>(b, g0);
    if constexpr (Lanes == 2) {
      out[1] += Term<Coarse>(a, g1);
      out[apart + 1] += Term<Coarse>(b, g1);
    }
    out += Stride;
  }
  if (frames & 1) {  // the odd frame at the end
    int32_t c = int32_t(data[second >> 32]) - 128;
    second += step;
    out[apart] += Term<Coarse>(c, g0);
    if constexpr (Lanes == 2) out[apart + 1] += Term<Coarse>(c, g1);
  }
  v.position = second;
}

template <int Stride, bool Coarse>
void MixRamp(Voice& v, int32_t* acc, uint32_t frames) {
  const uint8_t* data = v.data;
  uint64_t position = v.position;
  for (uint32_t i = 0; i < frames; ++i) {
    int32_t sample = int32_t(data[position >> 32]) - 128;
    for (int c = 0; c < Stride; ++c) {
      acc[i * Stride + c] += Term<Coarse>(sample, v.gain[c]);
      v.gain[c] += v.ramp_step[c];
    }
    position += v.step;
  }
  v.position = position;
  v.ramp_left -= frames;
  if (v.ramp_left == 0) {
    v.gain[0] = v.target[0];
    v.gain[1] = v.target[1];
  }
}

using SpanMixer = void (*)(Voice&, int32_t*, uint32_t);

// The loops of one output format: ramp, both sides, left only, right only.
struct SpanMixers {
  SpanMixer ramp, both, left, right;
};

template <bool Coarse>
constexpr SpanMixers kStereoMixers = {MixRamp<2, Coarse>, MixSteady<2, 0, 2, Coarse>, MixSteady<2, 0, 1, Coarse>,
                                      MixSteady<2, 1, 1, Coarse>};
template <bool Coarse>
constexpr SpanMixers kMonoMixers = {MixRamp<1, Coarse>, MixSteady<1, 0, 1, Coarse>, MixSteady<1, 0, 1, Coarse>,
                                    MixSteady<1, 0, 1, Coarse>};

SpanMixers Mixers;
void (*Convert)(const int32_t* acc, uint8_t* out, uint32_t samples);

void MixVoice(Voice& v, int32_t* acc, uint32_t frames) {
  const uint32_t stride = OutputChannels();
  while (frames > 0 && v.active) {
    uint32_t span = frames;
    const uint64_t end = uint64_t(v.end) << 32;
    if (v.step != 0) {
      uint64_t to_end = (end - v.position + v.step - 1) / v.step;
      if (to_end < span) span = uint32_t(to_end);
    }
    if (v.ramp_left > 0) {
      if (v.ramp_left < span) span = v.ramp_left;
      Mixers.ramp(v, acc, span);
    } else if (v.gain[0] != 0 && v.gain[1] != 0) {
      Mixers.both(v, acc, span);
    } else if (v.gain[0] != 0) {
      Mixers.left(v, acc, span);
    } else if (v.gain[1] != 0) {
      Mixers.right(v, acc, span);
    } else {
      v.position += v.step * span;  // silent: time passes all the same
    }
    acc += span * stride;
    frames -= span;
    if (v.position >= end) {
      if (v.loop_length == 0) {
        v.active = false;  // the sample's end stops the voice
      } else {
        uint64_t loop = uint64_t(v.loop_length) << 32;
        v.position -= ((v.position - end) / loop + 1) * loop;
      }
    }
    if (v.releasing && v.ramp_left == 0) v.active = false;
  }
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the ring holds little-endian words, as on the PC");

// The sums to the output format. Voices scaled for MixedChannels keep a
// precise sum within the range; cut to whole 8-bit steps one by one they can
// pass it by one step, so that conversion clips.
void ConvertWords(const int32_t* acc, uint8_t* out, uint32_t samples) {
  for (uint32_t i = 0; i < samples; ++i) {
    int16_t word = int16_t(acc[i] >> 8);
    std::memcpy(out + 2 * i, &word, 2);
  }
}

void ConvertBytes(const int32_t* acc, uint8_t* out, uint32_t samples) {
  for (uint32_t i = 0; i < samples; ++i) out[i] = uint8_t((acc[i] >> 16) + 128);
}

void ConvertBytesClipped(const int32_t* acc, uint8_t* out, uint32_t samples) {
  for (uint32_t i = 0; i < samples; ++i) {
    int32_t value = acc[i] >> 16;
    if (value < -128) value = -128;
    if (value > 127) value = 127;
    out[i] = uint8_t(value + 128);
  }
}

ChannelVoices* ChannelAt(uint8_t channel) {
  if (!Voices || channel >= kVoiceCount || Format.rate == 0) return nullptr;
  return &Voices[channel];
}

}  // namespace

bool MixerStart(const MixerFormat& format) {
  MixerStop();
  Accumulator = static_cast<int32_t*>(pc::TryGetMem(kChunkFrames * 2 * sizeof(int32_t)));
  if (!Accumulator) return false;
  Format = format;
  bool coarse = format.sample_bytes == 1 && !format.precise;
  if (format.stereo) {
    Mixers = coarse ? kStereoMixers<true> : kStereoMixers<false>;
  } else {
    Mixers = coarse ? kMonoMixers<true> : kMonoMixers<false>;
  }
  Convert = format.sample_bytes == 2 ? ConvertWords : coarse ? ConvertBytesClipped : ConvertBytes;
  RampFrames = format.rate / 1000 > 8 ? format.rate / 1000 : 8;  // about a millisecond
  MasterVolume = 64;
  MixedChannels = kVoiceCount;
  return true;
}

void MixerStop() {
  if (Accumulator) pc::FreeMem(Accumulator, kChunkFrames * 2 * sizeof(int32_t));
  Accumulator = nullptr;
  Format = MixerFormat{};
}

bool VoicesStart() {
  VoicesStop();
  Voices = static_cast<ChannelVoices*>(pc::TryGetMem(kVoiceCount * sizeof(ChannelVoices)));
  if (!Voices) return false;
  std::memset(Voices, 0, kVoiceCount * sizeof(ChannelVoices));
  for (uint8_t c = 0; c < kVoiceCount; ++c) Voices[c].volume = 64;
  return true;
}

void VoicesStop() {
  if (Voices) pc::FreeMem(Voices, kVoiceCount * sizeof(ChannelVoices));
  Voices = nullptr;
}

void MixerSetChannels(uint8_t count) {
  MixedChannels = count == 0 ? 1 : count > kVoiceCount ? kVoiceCount : count;
  if (Voices) {
    for (uint8_t c = 0; c < kVoiceCount; ++c) Retarget(Voices[c]);
  }
}

void MixerSetMasterVolume(uint8_t volume) {
  MasterVolume = volume > 64 ? 64 : volume;
  if (Voices) {
    for (uint8_t c = 0; c < kVoiceCount; ++c) Retarget(Voices[c]);
  }
}

uint32_t MixerFrameBytes() { return uint32_t(Format.sample_bytes) * OutputChannels(); }
uint8_t MixerSilence() { return Format.sample_bytes == 2 ? 0x00 : 0x80; }
uint32_t MixerRate() { return Format.rate; }

void MixerRender(uint8_t* out, uint32_t frames) {
  if (!Accumulator) return;
  const uint32_t stride = OutputChannels();
  while (frames > 0) {
    uint32_t n = frames < kChunkFrames ? frames : kChunkFrames;
    std::memset(Accumulator, 0, n * stride * sizeof(int32_t));
    if (Voices) {
      for (uint8_t c = 0; c < MixedChannels; ++c) {
        MixVoice(Voices[c].tail, Accumulator, n);
        MixVoice(Voices[c].voice, Accumulator, n);
      }
    }
    Convert(Accumulator, out, n * stride);
    out += n * MixerFrameBytes();
    frames -= n;
  }
}

// ---- The player's calls --------------------------------------------------------------

void VoiceStart(uint8_t channel, const uint8_t* data, uint32_t length, uint32_t loop_start, uint32_t loop_end,
                uint32_t offset) {
  ChannelVoices* ch = ChannelAt(channel);
  if (!ch) return;
  if (ch->voice.active) {  // the replaced note fades out beside the new one
    ch->tail = ch->voice;
    Release(ch->tail);
  }
  Voice& v = ch->voice;
  v = Voice{};
  if (!data || offset >= length) return;
  v.data = data;
  v.end = length;
  if (loop_end > length) loop_end = length;
  if (loop_end > loop_start) {
    v.end = loop_end;
    v.loop_length = loop_end - loop_start;
  }
  v.position = uint64_t(offset) << 32;
  if (v.position >= uint64_t(v.end) << 32) {
    if (v.loop_length == 0) return;
    v.position = uint64_t(v.end - v.loop_length + (offset - v.end) % v.loop_length) << 32;
  }
  v.step = (uint64_t(ch->rate) << 16) / Format.rate;
  v.active = true;
  int32_t target[2];
  TargetGains(*ch, target);
  RampTo(v, target);
}

void VoiceStop(uint8_t channel) {
  ChannelVoices* ch = ChannelAt(channel);
  if (ch) Release(ch->voice);
}

void VoiceSetRate(uint8_t channel, uint32_t rate_hz_fixed16) {
  ChannelVoices* ch = ChannelAt(channel);
  if (!ch) return;
  ch->rate = rate_hz_fixed16;
  ch->voice.step = (uint64_t(rate_hz_fixed16) << 16) / Format.rate;
}

void VoiceSetVolume(uint8_t channel, uint8_t volume) {
  ChannelVoices* ch = ChannelAt(channel);
  if (!ch) return;
  ch->volume = volume > 64 ? 64 : volume;
  Retarget(*ch);
}

void VoiceSetPanning(uint8_t channel, int8_t panning) {
  ChannelVoices* ch = ChannelAt(channel);
  if (!ch) return;
  ch->panning = panning < -kFullPanning ? -kFullPanning : panning > kFullPanning ? kFullPanning : panning;
  Retarget(*ch);
}

bool VoiceActive(uint8_t channel) {
  ChannelVoices* ch = ChannelAt(channel);
  return ch && ch->voice.active && !ch->voice.releasing;
}
