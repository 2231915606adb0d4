// The PC's DMA memory and interrupt vectors for the program: linear
// addresses from the flat segments, and one hardware interrupt hooked with a
// protected-mode handler. The real-mode vector points at a stub meanwhile,
// so that the interrupt also reaches the handler when it comes during a BIOS
// or DOS call.
#include "host/dos/dos.h"
#include "pc/pc.h"

namespace dos {
namespace {
uint32_t SavedRealVector;
}  // namespace

void UnhookInterrupt() {
  if (!dos_irq_handler) return;
  SetVector(dos_irq_vector, SavedRealVector);
  dos_irq_handler = nullptr;
}

}  // namespace dos

namespace pc {

uint32_t LinearAddress(const void* byte) { return dos::LinearOf(byte); }

void DmaWritten(const void*, uint32_t) {}

InterruptHandler GetIntVec(uint8_t vector) {
  return dos_irq_handler && dos_irq_vector == vector ? dos_irq_handler : nullptr;
}

// The handler is in place before the real-mode stub that calls it.
void SetIntVec(uint8_t vector, InterruptHandler handler) {
  dos::UnhookInterrupt();
  if (!handler) return;
  dos::SavedRealVector = dos::GetVector(vector);
  dos_irq_vector = vector;
  dos_irq_handler = handler;
  dos::SetVector(vector, dos::FarHandler(dos_irq_stub));
}

}  // namespace pc
