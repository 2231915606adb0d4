// The program's view of the machine: each call goes to the installed
// machine's part that the real PC would have answered it with.
#include "pc/pc.h"

#include <algorithm>

#include "pc/clock.h"
#include "pc/machine.h"

namespace pc {
namespace {
constexpr uint16_t kInputStatus1 = 0x3DA;
constexpr uint16_t kDacReadIndex = 0x3C7, kDacWriteIndex = 0x3C8, kDacData = 0x3C9;
constexpr uint16_t kTimerChannel0 = 0x40, kTimerControl = 0x43;

uint32_t CallerOffset(void* return_address) { return ImageOffset(return_address); }
}  // namespace

uint8_t* VideoMemory() { return Installed().vga.graphics.data(); }
uint8_t* TextScreen() { return Installed().vga.text.data(); }

uint16_t BiosTickWord() {
  Machine& m = Installed();
  m.Sync();
  m.ClockPolled();
  uint16_t word = uint16_t(m.timer.TickCount(m.Now()));
  // A program reads the word in a loop until it changes: a read that would
  // give the last value again lasts until the machine's next event (a tick,
  // a retrace edge, a key), so that a loop that polls the music meanwhile
  // still polls it once a frame or more.
  if (m.timer.last_word_read && *m.timer.last_word_read == word) {
    m.WaitUntil(m.NextEventTime());
    word = uint16_t(m.timer.TickCount(m.Now()));
  }
  m.timer.last_word_read = word;
  return word;
}

uint8_t InPort(uint16_t port) {
  Machine& m = Installed();
  m.Sync();
  switch (port) {
    case kInputStatus1: {
      m.ClockPolled();
      // Bit 3: vertical retrace. A program reads it in a loop until it
      // changes, so a read that would give the last value again waits for
      // the bit's next change.
      uint8_t status = InRetrace(m.Now()) ? 0x08 : 0x00;
      if (status == m.vga.last_status_read) {
        // The bit as it stands at the edge waited for, however late the
        // host's clock woke: a short pulse is never missed.
        int64_t edge = NextRetraceEdge(m.Now());
        m.WaitUntil(edge);
        status = InRetrace(std::min(m.Now(), edge)) ? 0x08 : 0x00;
      }
      m.vga.last_status_read = status;
      return status;
    }
    case kDacData:
      return m.vga.ReadDacData();
    default: {
      std::optional<uint8_t> value = m.dma.ReadPort(port);
      if (!value) value = m.pic.ReadPort(port);
      if (!value) {
        m.sound.NoteProbe(port, m.keyboard.taken());
        value = m.sound.ReadPort(port);
      }
      if (m.port_log) m.port_log->push_back({port, value.value_or(0xFF), false});
      return value.value_or(0xFF);  // nothing answers: the bus floats high
    }
  }
}

void OutPort(uint16_t port, uint8_t value) {
  Machine& m = Installed();
  switch (port) {
    case kDacWriteIndex:
      m.vga.WriteDacWriteIndex(value);
      break;
    case kDacReadIndex:
      m.vga.WriteDacReadIndex(value);
      break;
    case kDacData:
      m.vga.WriteDacData(value);
      break;
    case kTimerControl:
      m.timer.WriteControl(value, m.Now());
      break;
    case kTimerChannel0:
      m.timer.WriteChannel0(value, m.Now());
      break;
    default:
      if (m.port_log) m.port_log->push_back({port, value, true});
      if (!m.dma.WritePort(port, value) && !m.pic.WritePort(port, value))
        m.sound.WritePort(port, value, m.Now());
      break;
  }
}

void Int10(Registers& r) {
  Vga& vga = Installed().vga;
  switch (r.ah()) {
    case 0x00:
      vga.SetMode(r.al() & 0x7F);
      break;
    case 0x01:
      vga.cursor_start = r.ch();
      vga.cursor_end = r.cl();
      break;
    case 0x10:
      if (r.al() == 0x17) {  // read a block of DAC registers into ES:DX
        uint8_t* out = static_cast<uint8_t*>(r.ptr);
        for (uint32_t i = 0; i < r.cx; ++i) {
          uint32_t entry = (r.bx + i) & 0xFF;
          for (int c = 0; c < 3; ++c) out[3 * i + c] = vga.dac()[3 * entry + c];
        }
      }
      break;
    default:
      break;
  }
}

void Int16(Registers& r) {
  Machine& m = Installed();
  m.Sync();
  switch (r.ah()) {
    case 0x00:
    case 0x10:
      for (;;) {
        if (auto key = m.keyboard.Take()) {
          r.ax = uint16_t(key->scan << 8 | key->character);
          return;
        }
        m.WaitForKey();
      }
    case 0x01:
    case 0x11:
      if (auto key = m.keyboard.Peek()) {
        r.ax = uint16_t(key->scan << 8 | key->character);
        r.zero = false;
      } else {
        r.zero = true;
        m.StatusFoundNoKey();
      }
      return;
    default:
      return;
  }
}

namespace {
// DOS checks for Ctrl+C on its console calls: a waiting 03h (or a break) is
// taken, echoed as ^C, and INT 23h ends the program with exit code 255.
void CheckCtrlC(Machine& m) {
  auto key = m.keyboard.Peek();
  bool ctrl_c = key && key->character == 0x03;
  if (!ctrl_c && !m.keyboard.break_pending()) return;
  if (ctrl_c) m.keyboard.Take();
  m.keyboard.ClearBreak();
  for (char c : {'^', 'C', '\r', '\n'}) m.vga.Teletype(uint8_t(c));
  m.runtime.Halt(m, 255);
}

void SetResult(Registers& r, const DiskResult& result) {
  r.carry = !result.ok;
  if (!result.ok) {
    r.ax = result.error;
    if (result.critical) r.di = result.critical_code;
  }
}
}  // namespace

void Int21(Registers& r) {
  Machine& m = Installed();
  switch (r.ah()) {
    case 0x0B: {
      m.Sync();
      CheckCtrlC(m);
      bool waiting = m.keyboard.Waiting();
      r.set_al(waiting ? 0xFF : 0x00);
      if (!waiting) m.StatusFoundNoKey();
      return;
    }
    case 0x3D: {
      DiskResult result = m.disk.Open(static_cast<const char*>(r.ptr), r.al());
      SetResult(r, result);
      if (result.ok) r.ax = uint16_t(result.value);
      return;
    }
    case 0x3E:
      SetResult(r, m.disk.Close(r.bx));
      return;
    case 0x3F:
    case 0x40: {
      DiskResult result = r.ah() == 0x3F ? m.disk.Read(r.bx, r.ptr, r.cx) : m.disk.Write(r.bx, r.ptr, r.cx);
      SetResult(r, result);
      if (result.ok) r.ax = uint16_t(result.value);
      return;
    }
    case 0x42: {
      int32_t offset = int32_t(uint32_t(r.cx) << 16 | r.dx);
      DiskResult result = m.disk.Seek(r.bx, r.al(), offset);
      SetResult(r, result);
      if (result.ok) {
        r.dx = uint16_t(result.value >> 16);
        r.ax = uint16_t(result.value);
      }
      return;
    }
    case 0x4C:
      throw ProgramEnd{r.al()};
    default:
      r.carry = true;
      r.ax = 1;  // invalid function
      return;
  }
}

const char* ProgramPath() { return Installed().config().program_path.c_str(); }

uint16_t ReadFlags() { return Installed().cpu.ReadFlags(); }
void WriteFlags(uint16_t flags) { Installed().cpu.WriteFlags(flags); }
uint32_t ReadFlags32() { return Installed().cpu.ReadFlags32(); }
void WriteFlags32(uint32_t flags) { Installed().cpu.WriteFlags32(flags); }
uint16_t StackPointer() { return Installed().cpu.sp; }
void SetStackPointer(uint16_t sp) { Installed().cpu.sp = sp; }

namespace console {
void TextColor(uint8_t colour) { Installed().console.TextColor(colour); }
void TextBackground(uint8_t colour) { Installed().console.TextBackground(colour); }
void GotoXY(uint8_t x, uint8_t y) { Installed().console.GotoXY(Installed(), x, y); }
uint16_t Write(const char* text, size_t length) {
  return Installed().console.Write(Installed(), text, length);
}
bool KeyPressed() { return Installed().console.KeyPressed(Installed()); }
char ReadKey() { return Installed().console.ReadKey(Installed()); }
}  // namespace console

ExitProcedure ExitProc() { return Installed().runtime.exit_proc; }
void SetExitProc(ExitProcedure proc) { Installed().runtime.exit_proc = proc; }

void Halt(uint8_t code) { Installed().runtime.Halt(Installed(), code); }

__attribute__((noinline)) void RunError(uint16_t code) {
  Installed().runtime.RunError(Installed(), code, CallerOffset(__builtin_return_address(0)));
}

__attribute__((noinline)) void* GetMem(uint32_t size) {
  return Installed().runtime.GetMem(Installed(), size, CallerOffset(__builtin_return_address(0)));
}
void* TryGetMem(uint32_t size) { return Installed().runtime.TryGetMem(size); }
void FreeMem(void* block, uint32_t size) { Installed().runtime.FreeMem(block, size); }

}  // namespace pc
