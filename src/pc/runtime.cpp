// The run-time's program end: the program-end handlers, the run-time error
// message, then DOS's terminate function. And the heap, a fixed amount of
// conventional memory that runs out as DOS's would.
#include "pc/runtime.h"

#include <cstdio>
#include <cstdlib>

#include "pc/machine.h"

// The linker's symbol for the image's first byte.
#ifdef _WIN32
extern "C" char __ImageBase;
#define IMAGE_START __ImageBase
#else
extern "C" char __executable_start;
#define IMAGE_START __executable_start
#endif

namespace pc {

uint32_t ImageOffset(const void* address) {
  return uint32_t(reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(&IMAGE_START));
}

std::string Runtime::ErrorMessage(uint16_t code, uint32_t location) {
  char text[48];
  std::snprintf(text, sizeof text, "Runtime error %03u at %04X:%04X.", unsigned(code),
                unsigned(location >> 16), unsigned(location & 0xFFFF));
  return text;
}

void Runtime::Halt(Machine& m, uint8_t code) { End(m, code, false, 0); }

void Runtime::RunError(Machine& m, uint16_t code, uint32_t location) { End(m, code, true, location); }

void Runtime::End(Machine& m, int code, bool error, uint32_t location) {
  exit_code_ = code;
  if (error) {
    error_ = true;
    error_location_ = location;
  }
  // Each handler is cleared before it runs; one that saved the previous
  // handler puts it back, and the loop goes on down the chain.
  while (exit_proc) {
    void (*proc)() = exit_proc;
    exit_proc = nullptr;
    proc();
  }
  if (error_) {
    std::string message = ErrorMessage(uint16_t(exit_code_), error_location_) + "\r\n";
    for (char c : message) m.vga.Teletype(uint8_t(c));
  }
  throw ProgramEnd{exit_code_ & 0xFF};
}

Runtime::~Runtime() {
  for (void* block : blocks_) std::free(block);
}

void* Runtime::TryGetMem(uint32_t size) {
  if (size == 0 || size > heap_free_) return nullptr;
  void* block = std::malloc(size);
  if (!block) return nullptr;
  heap_free_ -= size;
  blocks_.insert(block);
  return block;
}

void* Runtime::GetMem(Machine& m, uint32_t size, uint32_t location) {
  void* block = TryGetMem(size);
  if (!block) RunError(m, 203, location);
  return block;
}

void Runtime::FreeMem(void* block, uint32_t size) {
  if (!block || blocks_.erase(block) == 0) return;
  std::free(block);
  heap_free_ += size;
}

}  // namespace pc
