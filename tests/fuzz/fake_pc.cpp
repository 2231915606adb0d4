// The few pc.h services the module reader uses, over one file in memory and
// the host's heap, so the fuzzer runs the reader without a machine. FreeMem
// checks that every block is released once, with the size it was taken at.
#include "fake_pc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "pc/pc.h"

namespace fake {
namespace {
const uint8_t* file_data = nullptr;
size_t file_size = 0;
size_t position = 0;
bool open = false;
uint32_t heap_free = 0;
std::unordered_map<void*, uint32_t> blocks;
}  // namespace

void SetFile(const uint8_t* data, size_t size) {
  file_data = data;
  file_size = size;
  position = 0;
  open = false;
}
void SetHeap(uint32_t bytes) { heap_free = bytes; }
uint32_t HeapFree() { return heap_free; }
size_t BlocksHeld() { return blocks.size(); }
bool FileOpen() { return open; }
}  // namespace fake

namespace pc {
using namespace fake;

void Int21(Registers& r) {
  r.carry = false;
  switch (r.ah()) {
    case 0x3D:
      if (open) std::abort();  // the reader holds one handle at a time
      open = true;
      position = 0;
      r.ax = 5;
      return;
    case 0x3E:
      if (!open || r.bx != 5) std::abort();
      open = false;
      return;
    case 0x3F: {
      if (!open || r.bx != 5) std::abort();
      size_t n = position < file_size ? file_size - position : 0;
      if (n > r.cx) n = r.cx;
      std::memcpy(r.ptr, file_data + position, n);
      position += n;
      r.ax = uint16_t(n);
      return;
    }
    case 0x42: {
      if (!open || r.bx != 5) std::abort();
      int64_t offset = int32_t(uint32_t(r.cx) << 16 | r.dx);
      int64_t base = r.al() == 0 ? 0 : r.al() == 1 ? int64_t(position) : int64_t(file_size);
      if (base + offset < 0) {
        r.carry = true;
        r.ax = 0x19;  // seek error
        return;
      }
      position = size_t(base + offset);
      r.dx = uint16_t(position >> 16);
      r.ax = uint16_t(position);
      return;
    }
    default:
      std::abort();
  }
}

void* TryGetMem(uint32_t size) {
  if (size == 0 || size > heap_free) return nullptr;
  void* block = std::malloc(size);
  heap_free -= size;
  blocks[block] = size;
  return block;
}

void FreeMem(void* block, uint32_t size) {
  auto it = blocks.find(block);
  if (it == blocks.end() || it->second != size) {
    std::fprintf(stderr, "FreeMem of %p with size %u: %s\n", block, size,
                 it == blocks.end() ? "not an allocated block" : "size differs");
    std::abort();
  }
  blocks.erase(it);
  heap_free += size;
  std::free(block);
}

}  // namespace pc
