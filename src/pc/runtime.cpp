// The run-time's program end: the program-end handlers, the run-time error
// message, then DOS's terminate function. And the heap, a fixed amount of
// conventional memory that runs out as DOS's would.
#include "pc/runtime.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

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
  for (auto& [block, facts] : blocks_) std::free(const_cast<uint8_t*>(block));
}

void* Runtime::TryGetMem(uint32_t size) {
  if (size == 0 || size > heap_free_) return nullptr;
  void* block = std::malloc(size);
  if (!block) return nullptr;
  heap_free_ -= size;
  const uint32_t linear = PlaceLinear(size);
  blocks_[static_cast<const uint8_t*>(block)] = Block{size, linear};
  by_linear_[linear] = static_cast<const uint8_t*>(block);
  return block;
}

void* Runtime::GetMem(Machine& m, uint32_t size, uint32_t location) {
  void* block = TryGetMem(size);
  if (!block) RunError(m, 203, location);
  return block;
}

void Runtime::FreeMem(void* block, uint32_t size) {
  auto found = blocks_.find(static_cast<const uint8_t*>(block));
  if (!block || found == blocks_.end()) return;
  by_linear_.erase(found->second.linear);
  blocks_.erase(found);
  std::free(block);
  heap_free_ += size;
}

// The first place from kHeapStart on where the block fits between the
// others, on a paragraph, moved to the next 64 KB page if it would straddle one.
uint32_t Runtime::PlaceLinear(uint32_t size) const {
  auto fitted = [size](uint32_t at) {
    at = (at + 15) & ~15u;
    if (size <= 0x10000 && (at >> 16) != ((at + size - 1) >> 16)) at = (at + 0xFFFF) & ~0xFFFFu;
    return at;
  };
  uint32_t at = fitted(kHeapStart);
  for (const auto& [linear, block] : by_linear_) {
    if (uint64_t(at) + size <= linear) break;
    at = fitted(std::max(at, linear + blocks_.at(block).size));
  }
  return at;
}

uint32_t Runtime::LinearOf(const void* byte) const {
  const uint8_t* p = static_cast<const uint8_t*>(byte);
  auto after = blocks_.upper_bound(p);
  if (after == blocks_.begin()) return 0;
  auto block = std::prev(after);
  if (p >= block->first + block->second.size) return 0;
  return block->second.linear + uint32_t(p - block->first);
}

const uint8_t* Runtime::AtLinear(uint32_t linear, uint32_t length) const {
  auto after = by_linear_.upper_bound(linear);
  if (after == by_linear_.begin()) return nullptr;
  auto block = std::prev(after);
  const uint32_t offset = linear - block->first;
  if (uint64_t(offset) + length > blocks_.at(block->second).size) return nullptr;
  return block->second + offset;
}

}  // namespace pc
