// What src/host/dos/dos.h gives blaster.cpp, for a test of it on the host:
// the ports, the vectors and the environment are the test's own (a model
// of the card in tests/dos/blaster_test.cpp). Found before the real header
// because this folder comes first on the test's include path.
#pragma once

#include <cstdint>

extern "C" {
extern char dos_blaster_irq[];
extern uint16_t dos_blaster_ack_port, dos_blaster_write_port, dos_blaster_single_block;
extern uint8_t dos_blaster_irq_on_slave;
}

namespace dos {

inline uint32_t LinearOf(const void* pointer) { return uint32_t(reinterpret_cast<uintptr_t>(pointer)); }
inline uint32_t FarHandler(const char* handler) { return LinearOf(handler); }

uint8_t In(uint16_t port);
void Out(uint16_t port, uint8_t value);
uint32_t GetVector(uint8_t vector);
void SetVector(uint8_t vector, uint32_t far_handler);
const char* Environment(const char* name);

void ReleaseBlaster();

}  // namespace dos
