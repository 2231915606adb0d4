// The mixer's voice calls as the fuzzer sees them: no sound, only checks that
// the player asks for what a mixer can do safely. Every start names bytes
// inside one of the module's samples (ASan sees the first and the last),
// with its offset and loop inside them; volume and panning stay in range.
#include <cstdlib>

#include "kit/mixer.h"

namespace {
void Check(bool condition) {
  if (!condition) std::abort();
}
volatile uint8_t touched;
}  // namespace

void VoiceStart(uint8_t channel, const uint8_t* data, uint32_t length, uint32_t loop_start, uint32_t loop_end,
                uint32_t offset) {
  Check(channel < 16 && data && length > 0 && offset < length && loop_end <= length);
  Check(loop_end == 0 || loop_start < loop_end);
  touched = data[0];
  touched = data[length - 1];
}
void VoiceStop(uint8_t channel) { Check(channel < 16); }
void VoiceSetRate(uint8_t channel, uint32_t) { Check(channel < 16); }
void VoiceSetVolume(uint8_t channel, uint8_t volume) { Check(channel < 16 && volume <= 64); }
void VoiceSetPanning(uint8_t channel, int8_t panning) {
  Check(channel < 16 && panning >= -63 && panning <= 63);
}
bool VoiceActive(uint8_t channel) { return channel < 16; }
uint32_t MixerRate() { return 44100; }
// The song's mixing loop (MixSong) lives with the player; the fuzzer runs the
// player's ticks alone and renders nothing.
void MixerRender(uint8_t*, uint32_t) {}
uint32_t MixerFrameBytes() { return 4; }
