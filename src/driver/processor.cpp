// The processor check, by which flag bits the processor lets change, and the
// fatal exit that refuses a processor older than the 80386.
#include "driver/processor.h"

#include <cstring>

#include "pc/pc.h"
#include "vga/vga.h"

namespace {
constexpr uint16_t kHighFlags = 0xF000;        // bits 12-15: IOPL, NT and bit 15
constexpr uint32_t kAlignmentCheck = 0x40000;  // bit 18 of the 32-bit flags
constexpr size_t kMaxLine = 255;
}  // namespace

uint8_t DetectProcessor() {
  uint16_t saved = pc::ReadFlags();
  uint8_t result;
  // The 8086 and 80186 do not implement bits 12-15: they cannot be cleared.
  pc::WriteFlags(pc::ReadFlags() & 0x0FFF);
  if ((pc::ReadFlags() & kHighFlags) == kHighFlags) {
    result = 0;
  } else {
    // The 80286 in real mode keeps them at 0. Writing F000h also clears the
    // interrupt flag until the flags are restored.
    pc::WriteFlags(kHighFlags);
    if ((pc::ReadFlags() & kHighFlags) == 0) {
      result = 1;
    } else {
      // An 80386 has no alignment-check flag. The 32-bit flags are pushed
      // with the stack aligned to 4, so that the toggled flag could not fault.
      uint16_t sp = pc::StackPointer();
      pc::SetStackPointer(sp & 0xFFFC);
      uint32_t before = pc::ReadFlags32();
      pc::WriteFlags32(before ^ kAlignmentCheck);
      uint32_t after = pc::ReadFlags32();
      // The upper flags go back too, so no alignment-check flag is left set
      // behind the program on an 80486.
      pc::WriteFlags32(before);
      pc::SetStackPointer(sp);
      result = after == before ? 3 : 7;
    }
  }
  pc::WriteFlags(saved);
  return result;
}

void FatalError(const char* message) {
  char line[kMaxLine + 1];
  size_t prefix = sizeof kErrorPrefix - 1;
  size_t length = std::strlen(message);
  if (length > kMaxLine - prefix) length = kMaxLine - prefix;
  std::memcpy(line, kErrorPrefix, prefix);
  std::memcpy(line + prefix, message, length);
  length += prefix;
  SetVideoMode(0x03);
  uint16_t error = pc::console::Write(line, length);
  if (error == 0) error = pc::console::Write("\r\n", 2);
  if (error != 0) pc::RunError(error);
  pc::Halt(0);
}
