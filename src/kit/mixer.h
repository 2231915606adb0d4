#pragma once
#include <cstdint>
// One voice per module channel, 0..31 (OpenChannels sets how many mix).
void VoiceStart(uint8_t channel, const uint8_t* data, uint32_t length, uint32_t loop_start,
                uint32_t loop_end /*0: no loop*/, uint32_t offset);
void VoiceStop(uint8_t channel);                               // silent at once, without a click of our own
void VoiceSetRate(uint8_t channel, uint32_t rate_hz_fixed16);  // playback rate, Hz in 16.16 fixed point
void VoiceSetVolume(uint8_t channel, uint8_t volume);          // 0..64
void VoiceSetPanning(uint8_t channel, int8_t panning);         // -63 left .. +63 right
bool VoiceActive(uint8_t channel);
uint32_t MixerRate();  // the output rate in Hz the mixer runs at

// ---- The kit's own use of the mixer (StartSoundKit, OpenChannels, PollPlayer) ----
// The mixer's output: `sample_bytes` 1 (unsigned 8-bit, 80h silent) or 2
// (signed 16-bit little-endian), mono or stereo (left first). `precise` sums
// the voices at 16-bit precision before an 8-bit output is taken from the sum;
// without it each voice is cut to 8-bit steps before it is summed.
struct MixerFormat {
  uint32_t rate;
  uint8_t sample_bytes;
  bool stereo;
  bool precise;
};
// Sets the format and takes the mixing accumulator from the heap; false when
// the heap cannot give it. The master volume starts at 64, no voice plays.
bool MixerStart(const MixerFormat& format);
void MixerStop();  // gives the accumulator back
// The voice table, taken from the heap (false when it cannot be) and given back.
bool VoicesStart();
void VoicesStop();
// How many voices mix (1..32), each scaled so that all of them at full
// volume cannot overflow the output.
void MixerSetChannels(uint8_t count);
void MixerSetMasterVolume(uint8_t volume);  // 0..64
// Mixes the next `frames` frames into `out` in the output format.
void MixerRender(uint8_t* out, uint32_t frames);
uint32_t MixerFrameBytes();
// The output's silence value, 80h for 8-bit and 0 for 16-bit.
uint8_t MixerSilence();
