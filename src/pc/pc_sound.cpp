// The program's view of the machine's DMA memory and interrupt vectors.
#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {

uint32_t LinearAddress(const void* byte) { return Installed().runtime.LinearOf(byte); }

void DmaWritten(const void* bytes, uint32_t length) {
  Machine& m = Installed();
  m.sound.DmaWritten(m.runtime.LinearOf(bytes), length);
}

InterruptHandler GetIntVec(uint8_t vector) { return Installed().vectors[vector]; }
void SetIntVec(uint8_t vector, InterruptHandler handler) { Installed().vectors[vector] = handler; }

}  // namespace pc
