// The language run-time on DOS: the start (handlers, heap, constructors),
// the program-end handler chain, Halt and the run-time error exit through
// DOS's terminate function, and the heap in the block DOS gave.
#include "driver/demo.h"
#include "host/dos/dos.h"
#include "pc/pc.h"

extern "C" {
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
}

namespace dos {
namespace {
constexpr uint16_t kFaultError = 216;  // the processor refused an instruction
constexpr uint32_t kFpuEmulate = 0x4;  // CR0.EM: coprocessor instructions fault (in protected mode only)

pc::ExitProcedure ExitProcedure;
uint32_t SavedBreakVector;
bool Ending;
bool ErrorPending;
uint16_t ErrorCode;
uint32_t ErrorLocation;

// The heap: free ranges of the block DOS gave, in address order, in
// paragraphs. A block of 64 KB or less never straddles a 64 KB page of
// physical memory, so that any of them can be a DMA ring.
struct Range {
  uint32_t start, end;  // linear, multiples of 16
};
constexpr int kMaxRanges = 64;
Range Free[kMaxRanges];
int FreeCount;

uint32_t Rounded(uint32_t size) { return (size + 15) & ~15u; }

void RemoveRange(int i) {
  for (int j = i; j + 1 < FreeCount; ++j) Free[j] = Free[j + 1];
  --FreeCount;
}

bool InsertRange(int at, uint32_t start, uint32_t end) {
  if (start == end) return true;
  if (FreeCount == kMaxRanges) return false;
  for (int j = FreeCount; j > at; --j) Free[j] = Free[j - 1];
  Free[at] = {start, end};
  ++FreeCount;
  return true;
}

// Standard output through DOS, as the run-time writes its error line: on the
// screen, or wherever the command line redirected it.
void WriteText(const char* text, uint16_t length) {
  pc::Registers r;
  r.ax = 0x4000;
  r.bx = 1;
  r.cx = length;
  r.ptr = const_cast<char*>(text);
  pc::Int21(r);
}

void WriteNumber(char* out, uint32_t value, int digits, int base) {
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = "0123456789ABCDEF"[value % base];
    value /= base;
  }
}

[[noreturn]] void End(uint8_t code) {
  Ending = true;
  // Each handler is cleared before it runs; one that saved the previous
  // handler puts it back, and the loop goes on down the chain.
  while (ExitProcedure) {
    pc::ExitProcedure procedure = ExitProcedure;
    ExitProcedure = nullptr;
    procedure();
  }
  if (ErrorPending) {
    // The location as a real-mode address relative to the image's start.
    char line[] = "Runtime error 000 at 0000:0000.\r\n";
    WriteNumber(line + 14, ErrorCode, 3, 10);
    WriteNumber(line + 21, (ErrorLocation >> 16) << 12, 4, 16);
    WriteNumber(line + 26, ErrorLocation & 0xFFFF, 4, 16);
    WriteText(line, sizeof line - 1);
  }
  Terminate(ErrorPending ? uint8_t(ErrorCode) : code);
}

[[noreturn]] void RunErrorAt(uint16_t code, uint32_t location) {
  if (Ending && ErrorPending) Terminate(uint8_t(code));  // a fault in a program-end handler
  ErrorPending = true;
  ErrorCode = code;
  ErrorLocation = location;
  End(uint8_t(code));
}

void StartHeap() {
  uint32_t start = uint32_t(dos_heap_segment) * 16;
  uint32_t end = start + uint32_t(dos_heap_paragraphs) * 16;
  FreeCount = 0;
  InsertRange(0, start, end);
}

void* Allocate(uint32_t size) {
  size = Rounded(size);
  for (int i = 0; i < FreeCount; ++i) {
    uint32_t start = Free[i].start;
    if (size <= 0x10000 && (start >> 16) != ((start + size - 1) >> 16)) start = (start + 0xFFFF) & ~0xFFFFu;
    if (start + size > Free[i].end || start + size < start) continue;
    Range taken = Free[i];
    RemoveRange(i);
    if (!InsertRange(i, taken.start, start) ||
        !InsertRange(i + (start > taken.start), start + size, taken.end)) {
      return nullptr;  // the range table is full: the block is not given
    }
    return Linear(start);
  }
  return nullptr;
}

void Release(void* block, uint32_t size) {
  uint32_t start = LinearOf(block), end = start + Rounded(size);
  int at = 0;
  while (at < FreeCount && Free[at].start < start) ++at;
  if (at > 0 && Free[at - 1].end == start) {
    Free[at - 1].end = end;
    if (at < FreeCount && Free[at].start == end) {
      Free[at - 1].end = Free[at].end;
      RemoveRange(at);
    }
  } else if (at < FreeCount && Free[at].start == end) {
    Free[at].start = start;
  } else {
    InsertRange(at, start, end);
  }
}
}  // namespace

void Terminate(uint8_t code) {
  UnhookInterrupt();
  SetVector(0x1B, SavedBreakVector);
  DosRegisters d = {};
  d.eax = 0x4C00u | code;
  dos_real_int(0x21, &d);
  for (;;) {
  }
}

}  // namespace dos

namespace pc {

ExitProcedure ExitProc() { return dos::ExitProcedure; }
void SetExitProc(ExitProcedure proc) { dos::ExitProcedure = proc; }

void Halt(uint8_t code) { dos::End(code); }

__attribute__((noinline)) void RunError(uint16_t code) {
  dos::RunErrorAt(code, uint32_t(reinterpret_cast<uintptr_t>(__builtin_return_address(0))));
}

__attribute__((noinline)) void* GetMem(uint32_t size) {
  void* block = TryGetMem(size);
  if (!block) dos::RunErrorAt(203, uint32_t(reinterpret_cast<uintptr_t>(__builtin_return_address(0))));
  return block;
}
void* TryGetMem(uint32_t size) { return size == 0 ? nullptr : dos::Allocate(size); }
void FreeMem(void* block, uint32_t size) {
  if (block && size) dos::Release(block, size);
}

}  // namespace pc

extern "C" {

// Called once the start-up has entered protected mode.
[[noreturn]] void dos_main() {
  dos::SavedBreakVector = dos::GetVector(0x1B);
  dos::SetVector(0x1B, dos::FarHandler(dos_break_handler));
  dos::SetVector(0x23, dos::FarHandler(dos_ctrl_c_handler));
  dos::SetVector(0x24, dos::FarHandler(dos_critical_handler));
  if (!dos_fpu_present) {
    uint32_t cr0;
    asm volatile("movl %%cr0, %0" : "=r"(cr0));
    asm volatile("movl %0, %%cr0" : : "r"(cr0 | dos::kFpuEmulate));
  }
  dos::StartHeap();
  for (void (**constructor)() = __init_array_start; constructor != __init_array_end; ++constructor) {
    (*constructor)();
  }
  DemoMain();
  pc::Halt(0);
}

// An exception in protected mode: the instruction's address from the start-up.
[[noreturn]] void dos_fault(uint32_t eip) { dos::RunErrorAt(dos::kFaultError, eip); }

}  // extern "C"
