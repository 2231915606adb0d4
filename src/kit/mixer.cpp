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
int32_t* Accumulator;   // kChunkFrames frames
ChannelVoices* Voices;  // kVoiceCount
uint8_t MixedChannels = kVoiceCount;
uint8_t MasterVolume = 64;
uint32_t RampFrames = 64;

uint32_t OutputChannels() { return Format.stereo ? 2 : 1; }

// The gains a channel's settings ask for: in units of 1/256 of a 16-bit step
// per sample step, so that each of MixedChannels voices at full volume
// reaches 1/MixedChannels of the output's range. The panning is a balance:
// the nearer side keeps the channel's whole share and the farther one falls
// linearly to nothing at full panning, so a centred channel plays at full
// level on both sides and no side's sum can pass the range.
void TargetGains(const ChannelVoices& ch, int32_t gain[2]) {
  int64_t base = int64_t(65536 / MixedChannels) * ch.volume * MasterVolume;  // x 4096
  if (!Format.stereo) {  // mono: the channel's whole share, whatever its panning
    gain[0] = int32_t(base / 4096);
    gain[1] = 0;
    return;
  }
  const int32_t left = ch.panning > 0 ? kFullPanning - ch.panning : kFullPanning;
  const int32_t right = ch.panning < 0 ? kFullPanning + ch.panning : kFullPanning;
  gain[0] = int32_t(base * left / (4096 * kFullPanning));
  gain[1] = int32_t(base * right / (4096 * kFullPanning));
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

// A sample's share of the sum. Summed precisely, a voice adds its unsigned
// byte times its gain, and the sum carries the voices' offset of 128 steps
// (times their gains) from the start of each chunk (see VoiceOffset), which
// saves a subtraction a sample; cut to whole 8-bit steps, each term is taken
// around zero.
template <bool Coarse>
inline int32_t Term(uint8_t byte, int32_t gain) {
  if constexpr (Coarse) return ((int32_t(byte) - 128) * gain) & ~int32_t(0xFFFF);
  return int32_t(byte) * gain;
}

// Constant gain; Stride output samples per frame, the voice adding to Lanes
// of them from lane First. The span is mixed in eight parts at once, each
// one's position exactly where the part before it ends, so that a turn of
// the loop mixes eight frames. The positions stay in memory, where the
// sample index is the high half of each: read without a shift.
template <int Stride, int First, int Lanes, bool Coarse>
void MixSteady(Voice& v, int32_t* acc, uint32_t frames) {
  constexpr uint32_t kParts = 8;
  const uint8_t* data = v.data;
  const uint64_t step = v.step;
  const int32_t g0 = v.gain[First];
  [[maybe_unused]] const int32_t g1 = v.gain[1];
  auto mix = [&](int32_t* at, uint32_t index) {
    uint8_t byte = data[index];
    at[0] += Term<Coarse>(byte, g0);
    if constexpr (Lanes == 2) at[1] += Term<Coarse>(byte, g1);
  };
  const uint32_t part = frames / kParts;
  const ptrdiff_t apart = ptrdiff_t(part) * Stride;
  uint64_t positions[kParts];
  for (uint32_t k = 0; k < kParts; ++k) positions[k] = v.position + k * step * part;
  int32_t* out = acc + First;
  int32_t* const part_end = out + apart;
  while (out != part_end) {
#pragma GCC unroll 8
    for (uint32_t k = 0; k < kParts; ++k) {
      uint32_t index;
      std::memcpy(&index, reinterpret_cast<const uint8_t*>(&positions[k]) + 4, sizeof index);
      mix(out + k * apart, index);
      positions[k] += step;
    }
    out += Stride;
  }
  uint64_t position = positions[kParts - 1];
  out += (kParts - 1) * apart;
  for (uint32_t left = frames - kParts * part; left > 0; --left) {  // the last frames, fewer than eight
    mix(out, uint32_t(position >> 32));
    position += step;
    out += Stride;
  }
  v.position = position;
}

// Gains moving by a step a frame. `offset` is what the chunk's start already
// carries of this voice's offset of 128 steps, per lane.
template <int Stride, bool Coarse>
void MixRamp(Voice& v, int32_t* acc, uint32_t frames, const int32_t offset[2]) {
  const uint8_t* data = v.data;
  const uint64_t step = v.step;
  uint64_t position = v.position;
  int32_t gain[Stride], ramp_step[Stride], carried[Stride];
  for (int c = 0; c < Stride; ++c) {
    gain[c] = v.gain[c];
    ramp_step[c] = v.ramp_step[c];
    carried[c] = offset[c];
  }
  for (uint32_t i = 0; i < frames; ++i) {
    int32_t sample = int32_t(data[position >> 32]) - 128;
#pragma GCC unroll 2
    for (int c = 0; c < Stride; ++c) {
      int32_t term = sample * gain[c];
      if constexpr (Coarse) term &= ~int32_t(0xFFFF);
      acc[i * Stride + c] += term + carried[c];
      gain[c] += ramp_step[c];
    }
    position += step;
  }
  v.position = position;
  for (int c = 0; c < Stride; ++c) v.gain[c] = gain[c];
  v.ramp_left -= frames;
  if (v.ramp_left == 0) {
    v.gain[0] = v.target[0];
    v.gain[1] = v.target[1];
  }
}

using SpanMixer = void (*)(Voice&, int32_t*, uint32_t);
using RampMixer = void (*)(Voice&, int32_t*, uint32_t, const int32_t[2]);

// The loops of one output format: ramp, both sides, left only, right only.
struct SpanMixers {
  RampMixer ramp;
  SpanMixer both, left, right;
};

template <bool Coarse>
constexpr SpanMixers kStereoMixers = {MixRamp<2, Coarse>, MixSteady<2, 0, 2, Coarse>,
                                      MixSteady<2, 0, 1, Coarse>, MixSteady<2, 1, 1, Coarse>};
template <bool Coarse>
constexpr SpanMixers kMonoMixers = {MixRamp<1, Coarse>, MixSteady<1, 0, 1, Coarse>,
                                    MixSteady<1, 0, 1, Coarse>, MixSteady<1, 0, 1, Coarse>};

SpanMixers Mixers;
bool CoarseTerms;  // each voice cut to whole 8-bit steps before the sum
// Converts `samples` sums, each with offset[0] added at even and offset[1]
// at odd sample numbers (left and right; mono gives both the same).
void (*Convert)(const int32_t* acc, uint8_t* out, uint32_t samples, const int32_t offset[2]);

// What a voice puts into the offset a chunk starts with: -128 times the
// gains it will have once a ramp under way has ended (none when its terms
// are taken around zero, or when it is silent).
void VoiceOffset(const Voice& v, int32_t offset[2]) {
  offset[0] = offset[1] = 0;
  if (!v.active || CoarseTerms) return;
  const int32_t* gain = v.ramp_left > 0 ? v.target : v.gain;
  offset[0] = -128 * gain[0];
  offset[1] = -128 * gain[1];
}

void MixVoice(Voice& v, int32_t* acc, uint32_t frames) {
  const uint32_t stride = OutputChannels();
  int32_t offset[2];
  VoiceOffset(v, offset);
  // The ramp carries the difference between its gains and those the
  // chunk's offset was taken with.
  const int32_t carried[2] = {-offset[0], -offset[1]};
  while (frames > 0 && v.active) {
    uint32_t span = frames;
    const uint64_t end = uint64_t(v.end) << 32;
    if (v.step != 0) {
      uint64_t to_end = (end - v.position + v.step - 1) / v.step;
      if (to_end < span) span = uint32_t(to_end);
    }
    if (v.ramp_left > 0) {
      if (v.ramp_left < span) span = v.ramp_left;
      Mixers.ramp(v, acc, span, carried);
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
  // Stopped within the chunk: the rest of it gives back the voice's offset.
  if (offset[0] == 0 && offset[1] == 0) return;
  for (uint32_t i = 0; i < frames; ++i)
    for (uint32_t c = 0; c < stride; ++c) acc[i * stride + c] -= offset[c];
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the ring holds little-endian words, as on the PC");

// The sums to the output format, clipped at its range: voices scaled for
// MixedChannels keep a steady sum within it, but a replaced note fading out
// beside the new one, or voices cut to 8-bit steps one by one, can pass it
// for a moment. Eight or sixteen samples at a time the processor's
// saturating packs do the clipping: about one instruction a sample.
int32_t Clip(int32_t value, int32_t low, int32_t high) {
  return value < low ? low : value > high ? high : value;
}

#if defined(__SSE2__)
typedef int Int32x4 __attribute__((vector_size(16)));
typedef short Int16x8 __attribute__((vector_size(16)));
typedef char Int8x16 __attribute__((vector_size(16)));

inline Int32x4 Load(const int32_t* acc, Int32x4 offset, int shift) {
  Int32x4 v;
  std::memcpy(&v, acc, sizeof v);
  return (v + offset) >> shift;
}
#endif

void ConvertWords(const int32_t* acc, uint8_t* out, uint32_t samples, const int32_t offset[2]) {
  uint32_t i = 0;
#if defined(__SSE2__)
  const Int32x4 pair = {offset[0], offset[1], offset[0], offset[1]};
  for (; i + 8 <= samples; i += 8) {
    Int16x8 words = __builtin_ia32_packssdw128(Load(acc + i, pair, 8), Load(acc + i + 4, pair, 8));
    std::memcpy(out + 2 * i, &words, sizeof words);
  }
  if (i + 4 <= samples) {
    Int32x4 four = Load(acc + i, pair, 8);
    Int16x8 words = __builtin_ia32_packssdw128(four, four);
    std::memcpy(out + 2 * i, &words, 8);
    i += 4;
  }
#endif
  for (; i < samples; ++i) {
    int16_t word = int16_t(Clip((acc[i] + offset[i & 1]) >> 8, -32768, 32767));
    std::memcpy(out + 2 * i, &word, 2);
  }
}

void ConvertBytes(const int32_t* acc, uint8_t* out, uint32_t samples, const int32_t offset[2]) {
  uint32_t i = 0;
#if defined(__SSE2__)
  const Int32x4 pair = {offset[0], offset[1], offset[0], offset[1]};
  const Int8x16 unsigned_bias = {-128, -128, -128, -128, -128, -128, -128, -128,
                                 -128, -128, -128, -128, -128, -128, -128, -128};
  for (; i + 16 <= samples; i += 16) {
    Int16x8 low = __builtin_ia32_packssdw128(Load(acc + i, pair, 16), Load(acc + i + 4, pair, 16));
    Int16x8 high = __builtin_ia32_packssdw128(Load(acc + i + 8, pair, 16), Load(acc + i + 12, pair, 16));
    Int8x16 bytes = __builtin_ia32_packsswb128(low, high) ^ unsigned_bias;
    std::memcpy(out + i, &bytes, sizeof bytes);
  }
  if (i + 8 <= samples) {
    Int16x8 low = __builtin_ia32_packssdw128(Load(acc + i, pair, 16), Load(acc + i + 4, pair, 16));
    Int8x16 bytes = __builtin_ia32_packsswb128(low, low) ^ unsigned_bias;
    std::memcpy(out + i, &bytes, 8);
    i += 8;
  }
#endif
  for (; i < samples; ++i) out[i] = uint8_t(Clip((acc[i] + offset[i & 1]) >> 16, -128, 127) + 128);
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
  CoarseTerms = format.sample_bytes == 1 && !format.precise;
  if (format.stereo) {
    Mixers = CoarseTerms ? kStereoMixers<true> : kStereoMixers<false>;
  } else {
    Mixers = CoarseTerms ? kMonoMixers<true> : kMonoMixers<false>;
  }
  Convert = format.sample_bytes == 2 ? ConvertWords : ConvertBytes;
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
    // Each sample of the chunk carries the sum of the voices' offsets, added
    // as it is converted.
    int32_t start[2] = {0, 0};
    if (Voices) {
      for (uint8_t c = 0; c < MixedChannels; ++c) {
        int32_t tail[2], voice[2];
        VoiceOffset(Voices[c].tail, tail);
        VoiceOffset(Voices[c].voice, voice);
        start[0] += tail[0] + voice[0];
        start[1] += tail[1] + voice[1];
      }
    }
    std::memset(Accumulator, 0, n * stride * sizeof(int32_t));
    if (Voices) {
      for (uint8_t c = 0; c < MixedChannels; ++c) {
        MixVoice(Voices[c].tail, Accumulator, n);
        MixVoice(Voices[c].voice, Accumulator, n);
      }
    }
    if (stride == 1) start[1] = start[0];
    Convert(Accumulator, out, n * stride, start);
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
