// The program's view of the sound card's transfer: each call goes to the
// installed machine's card, at the machine's time.
#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {

bool StartDma(const uint8_t* ring, uint32_t length, uint32_t rate_hz, uint8_t sample_bytes, bool stereo) {
  Machine& m = Installed();
  return m.sound.StartDma(ring, length, rate_hz, sample_bytes, stereo, m.Now());
}

void StopDma() {
  Machine& m = Installed();
  m.sound.StopDma(m.Now());
}

uint32_t DmaPosition() {
  Machine& m = Installed();
  return m.sound.DmaPosition(m.Now());
}

void DmaWritten(uint32_t offset, uint32_t length) { Installed().sound.DmaWritten(offset, length); }

}  // namespace pc
