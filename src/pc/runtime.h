// The language run-time: the program-end handler chain, Halt, the run-time
// error exit and the heap.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace pc {

// Thrown by Halt once the program-end handlers have run; Machine::Run catches
// it. The program proper never sees it.
struct ProgramEnd {
  int exit_code;
};

class Machine;

class Runtime {
 public:
  explicit Runtime(uint32_t heap_bytes) : heap_free_(heap_bytes) {}
  // DOS takes back the program's memory when it ends.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void (*exit_proc)() = nullptr;

  [[noreturn]] void Halt(Machine& m, uint8_t code);
  [[noreturn]] void RunError(Machine& m, uint16_t code, uint32_t location);

  void* GetMem(Machine& m, uint32_t size, uint32_t location);
  void* TryGetMem(uint32_t size);
  void FreeMem(void* block, uint32_t size);

  // A heap block's place in the PC's memory, for a DMA controller: each
  // block in the first gap from kHeapStart on that takes it, on a paragraph,
  // none of 64 KB or less across a 64 KB DMA page, as the DOS build's heap.
  uint32_t LinearOf(const void* byte) const;
  // `length` bytes of a block from a linear address on, or nullptr.
  const uint8_t* AtLinear(uint32_t linear, uint32_t length) const;
  static constexpr uint32_t kHeapStart = 0x20000;

  uint32_t heap_free() const { return heap_free_; }
  void set_heap_free(uint32_t bytes) { heap_free_ = bytes; }

  // Whether the program ended through a run-time error (its number is the
  // exit code).
  bool ended_by_error() const { return error_; }

  // "Runtime error NNN at XXXX:XXXX."
  static std::string ErrorMessage(uint16_t code, uint32_t location);

 private:
  [[noreturn]] void End(Machine& m, int code, bool error, uint32_t location);
  uint32_t PlaceLinear(uint32_t size) const;
  uint32_t heap_free_;
  struct Block {
    uint32_t size, linear;
  };
  std::map<const uint8_t*, Block> blocks_;
  std::map<uint32_t, const uint8_t*> by_linear_;
  int exit_code_ = 0;
  bool error_ = false;
  uint32_t error_location_ = 0;
};

// The caller's address relative to the start of the executable's image.
uint32_t ImageOffset(const void* address);

}  // namespace pc
