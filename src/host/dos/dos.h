// What the start-up (start.asm) hands the C++ side of the DOS build: the
// image's linear address, the memory DOS gave, the way down to real mode for
// one software interrupt, the real-mode handlers' addresses and flags, and
// the program's one hooked hardware interrupt.
// The program runs in a flat 32-bit protected mode whose segments begin at
// the image, so a pointer is the linear address less the image's.
#pragma once

#include <cstdint>

extern "C" {
// The registers of a real-mode call, in and out.
struct DosRegisters {
  uint32_t eax, ebx, ecx, edx, esi, edi, ebp;
  uint16_t ds, es, flags, unused;
};

// Switches to real mode, executes INT vector with the registers, comes back.
void dos_real_int(uint8_t vector, DosRegisters* registers);

extern uint32_t dos_image_base;
extern uint16_t dos_psp_segment, dos_heap_segment, dos_heap_paragraphs;
extern volatile uint16_t dos_critical_code;
extern volatile uint8_t dos_break_flag;
extern uint8_t dos_fpu_present;

// Real-mode handlers in the image's first 64 KB (their offsets are their addresses).
extern char dos_break_handler[], dos_ctrl_c_handler[], dos_critical_handler[], dos_irq_stub[];

// The hardware interrupt vector the program hooked and its protected-mode
// handler (none: 0), which the interrupt table's stub calls; in real mode
// dos_irq_stub stands in and the handler runs once protected mode is back.
extern void (*volatile dos_irq_handler)();
extern volatile uint8_t dos_irq_vector;
}

namespace dos {

constexpr uint16_t kCarryFlag = 0x0001, kZeroFlag = 0x0040;

inline uint8_t* Linear(uint32_t address) { return reinterpret_cast<uint8_t*>(address - dos_image_base); }
inline uint32_t LinearOf(const void* pointer) {
  return uint32_t(reinterpret_cast<uintptr_t>(pointer)) + dos_image_base;
}
// The real-mode far pointer of a buffer: a paragraph and an offset below 16.
inline uint16_t SegmentOf(const void* pointer) { return uint16_t(LinearOf(pointer) >> 4); }
inline uint16_t OffsetOf(const void* pointer) { return uint16_t(LinearOf(pointer) & 15); }
// A handler's far pointer as the interrupt table holds it, segment in the high word.
inline uint32_t FarHandler(const char* handler) {
  return uint32_t(dos_image_base >> 4) << 16 | uint16_t(reinterpret_cast<uintptr_t>(handler));
}

inline uint8_t In(uint16_t port) {
  uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}
inline void Out(uint16_t port, uint8_t value) { asm volatile("outb %0, %1" : : "a"(value), "Nd"(port)); }

// INT 21h AH=35h and 25h.
uint32_t GetVector(uint8_t vector);
void SetVector(uint8_t vector, uint32_t far_handler);

// The value of an environment variable, or nullptr.
const char* Environment(const char* name);

// Every way out ends here: the vectors put back, then DOS's terminate function.
[[noreturn]] void Terminate(uint8_t code);
// Puts the real-mode vector of a hooked interrupt back; safe when none is hooked.
void UnhookInterrupt();

}  // namespace dos
