// The PC interface done by the PC itself: memory through the flat segments,
// ports by IN and OUT, the BIOS and DOS through real-mode interrupts, the
// processor's flags by PUSHF and POPF.
#include <cstring>

#include "host/dos/dos.h"
#include "pc/pc.h"

namespace dos {
namespace {
constexpr uint16_t kPspEnvironment = 0x2C;
constexpr uint16_t kNoCriticalError = 0xFFFF;
constexpr uint16_t kFailOnCriticalError = 0x53;
constexpr uint32_t kMaxPath = 255;

char OwnPath[kMaxPath + 1];

// The environment block: NAME=value strings, an empty one, a word count, the path.
const char* EnvironmentBlock() {
  uint16_t segment = *reinterpret_cast<uint16_t*>(Linear(uint32_t(dos_psp_segment) * 16 + kPspEnvironment));
  return reinterpret_cast<const char*>(Linear(uint32_t(segment) * 16));
}

DosRegisters FromRegisters(const pc::Registers& r) {
  DosRegisters d = {};
  d.eax = r.ax;
  d.ebx = r.bx;
  d.ecx = r.cx;
  d.edx = r.dx;
  d.edi = r.di;
  if (r.ptr) {
    d.ds = d.es = SegmentOf(r.ptr);
    d.edx = OffsetOf(r.ptr);
  }
  return d;
}

void ToRegisters(const DosRegisters& d, pc::Registers& r) {
  r.ax = uint16_t(d.eax);
  r.bx = uint16_t(d.ebx);
  r.cx = uint16_t(d.ecx);
  r.dx = uint16_t(d.edx);
  r.di = uint16_t(d.edi);
  r.carry = (d.flags & kCarryFlag) != 0;
  r.zero = (d.flags & kZeroFlag) != 0;
}

void Call(uint8_t vector, pc::Registers& r) {
  DosRegisters d = FromRegisters(r);
  dos_real_int(vector, &d);
  ToRegisters(d, r);
}
}  // namespace

const char* Environment(const char* name) {
  size_t length = std::strlen(name);
  for (const char* entry = EnvironmentBlock(); *entry; entry += std::strlen(entry) + 1) {
    if (std::memcmp(entry, name, length) == 0 && entry[length] == '=') return entry + length + 1;
  }
  return nullptr;
}

uint32_t GetVector(uint8_t vector) {
  DosRegisters d = {};
  d.eax = 0x3500u | vector;
  dos_real_int(0x21, &d);
  return uint32_t(d.es) << 16 | uint16_t(d.ebx);
}

void SetVector(uint8_t vector, uint32_t far_handler) {
  DosRegisters d = {};
  d.eax = 0x2500u | vector;
  d.ds = uint16_t(far_handler >> 16);
  d.edx = uint16_t(far_handler);
  dos_real_int(0x21, &d);
}

}  // namespace dos

namespace pc {

uint8_t* VideoMemory() { return dos::Linear(0xA0000); }
uint8_t* TextScreen() { return dos::Linear(0xB8000); }
uint16_t BiosTickWord() { return *reinterpret_cast<volatile uint16_t*>(dos::Linear(0x46C)); }

uint8_t InPort(uint16_t port) { return dos::In(port); }
void OutPort(uint16_t port, uint8_t value) { dos::Out(port, value); }

void Int10(Registers& r) { dos::Call(0x10, r); }
void Int16(Registers& r) { dos::Call(0x16, r); }

void Int21(Registers& r) {
  if (r.ah() == 0x4C) dos::Terminate(r.al());
  dos_critical_code = dos::kNoCriticalError;
  dos::Call(0x21, r);
  if (r.carry && r.ax == dos::kFailOnCriticalError) r.di = uint16_t(dos_critical_code & 0xFF);
  // DOS saw Ctrl+C on a console call and has echoed ^C: the program ends.
  if (dos_break_flag == 2) {
    dos_break_flag = 0;
    Halt(255);
  }
}

const char* ProgramPath() {
  if (!dos::OwnPath[0]) {
    const char* p = dos::EnvironmentBlock();
    while (*p) p += std::strlen(p) + 1;
    p += 1 + 2;  // the empty string, the count of strings that follow
    std::strncpy(dos::OwnPath, p, dos::kMaxPath);
  }
  return dos::OwnPath;
}

uint16_t ReadFlags() {
  uint16_t flags;
  asm volatile("pushfw; popw %0" : "=r"(flags));
  return flags;
}
void WriteFlags(uint16_t flags) { asm volatile("pushw %0; popfw" : : "r"(flags) : "cc", "memory"); }
uint32_t ReadFlags32() {
  uint32_t flags;
  asm volatile("pushfl; popl %0" : "=r"(flags));
  return flags;
}
void WriteFlags32(uint32_t flags) { asm volatile("pushl %0; popfl" : : "r"(flags) : "cc", "memory"); }

// The stack pointer of the caller as it stands at the call. The build keeps
// outgoing arguments in the frame, so it is the same at every call of a
// function, and a value set here is the one its next call sees.
__attribute__((naked, noinline)) uint16_t StackPointer() {
  asm volatile(
      "leal 4(%esp), %eax\n\t"
      "ret\n\t");
}
__attribute__((naked, noinline)) void SetStackPointer(uint16_t) {
  asm volatile(
      "popl %ecx\n\t"         // the return address; ESP is now the caller's
      "movw (%esp), %sp\n\t"  // its low word replaced by the argument
      "jmp *%ecx\n\t");
}

}  // namespace pc
