// The virtual PC: one Machine made of parts, each modelled on the hardware or
// firmware it stands for. The program reaches it through pc.h; the backends
// (src/host) drive its clock and show its frames.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/console.h"
#include "pc/cpu.h"
#include "pc/disk.h"
#include "pc/dma8237.h"
#include "pc/keyboard.h"
#include "pc/pc.h"
#include "pc/pic8259.h"
#include "pc/runtime.h"
#include "pc/soundcard.h"
#include "pc/timer.h"
#include "pc/vga.h"

namespace pc {

class Machine;

// The host side of the machine: its clock, its screen and its events.
// Headless it is a virtual clock and a recorder; in a window, SDL2.
class Backend {
 public:
  virtual ~Backend() = default;
  // The host's clock in nanoseconds since it started: the machine's time at
  // which host input arrives.
  virtual int64_t Now() = 0;
  // Called when the machine is about to show a frame due at `until` on the
  // host's clock: the virtual clock jumps there; the real one waits, once,
  // for that moment or for host input, whichever comes first, and takes
  // the input. It may return late.
  virtual void WaitUntil(Machine& machine, int64_t until) = 0;
  // Called once per displayed frame, at its start, numbered from 0. With
  // NeedsPictures() false the image has its size but no pixels.
  virtual void ShowFrame(uint64_t frame_number, const FrameImage& image) = 0;
  // Whether ShowFrame uses the pixels; when not, frames are not composed.
  virtual bool NeedsPictures() const { return true; }
  // Whether someone can type at the machine (a window) or only scheduled
  // keys arrive (headless).
  virtual bool Interactive() const = 0;
};

struct MachineConfig {
  CpuClass cpu = CpuClass::i486;
  std::string program_path;                               // the host path of the running executable
  std::string command_line;                               // shown on the DOS prompt line at start
  uint32_t heap_bytes = 409600;                           // conventional memory left for the heap
  SoundCardModel sound = SoundCardModel::SoundBlaster16;  // INTRO_SOUND
  uint16_t dsp_version = 0;                               // a Sound Blaster's DSP; 0: the model's own
};

// One port access, as a logic analyser on the bus would see it.
struct PortAccess {
  uint16_t port;
  uint8_t value;
  bool write;
  bool operator==(const PortAccess&) const = default;
};

class Machine {
 public:
  Machine(const MachineConfig& config, Backend& backend);
  ~Machine();

  // Parts, each testable on its own.
  Vga vga;
  Keyboard keyboard;
  Timer timer;
  Cpu cpu;
  Disk disk;
  Console console;
  Runtime runtime;
  Dma8237 dma;
  Pic8259 pic;
  std::array<InterruptHandler, 256> vectors{};  // the program's; none: the BIOS's own
  SoundCard sound;                              // last: stops its transfer before the heap goes

  // A hardware interrupt request on `line`: the program's handler runs now
  // when the controllers let it through; without one the BIOS ends it.
  void RaiseIrq(uint8_t line);
  // When set, every port access is appended (for tests and debugging).
  std::vector<PortAccess>* port_log = nullptr;

  Backend& backend() { return backend_; }
  const MachineConfig& config() const { return config_; }

  // Machine time in nanoseconds: the time the program has seen pass. It
  // moves only when the program waits, straight to what it waits for, so a
  // host that wakes late delays the frames' showing, never what the
  // program sees between them.
  int64_t Now() const { return now_; }
  // Delivers everything due by now: frames that have started, keys typed.
  void Sync();
  // Lets time pass until `until` (or until host input arrives), then
  // Sync()s. The host waits only where a frame is due to be shown.
  void WaitUntil(int64_t until);
  // Lets time pass while the program waits on an empty keyboard. On a
  // backend nobody types at, with no scheduled key left, no key can ever
  // come: the machine stops (Run returns kNoMoreKeys).
  void WaitForKey();
  static constexpr int kNoMoreKeys = -1;
  // A key status check (INT 16h AH=01h, INT 21h AH=0Bh, KeyPressed) found
  // the keyboard empty. On a PC it returns within microseconds; here it
  // lets time pass to the next event only when it repeats itself, with no
  // read of the retrace bit or the tick word since the last status check,
  // so that a loop that also waits for the retrace keeps the whole frame.
  void StatusFoundNoKey();
  // A read of the retrace bit or the tick word: the program polls the clock.
  void ClockPolled() { clock_polled_ = true; }

  // The time of the next thing that can change what the program sees:
  // the next retrace edge, timer tick or scheduled key.
  int64_t NextEventTime();
  // When the next frame is due to be shown, for a backend that sleeps.
  int64_t NextFrameTime() const;

  // Keys typed at given machine times (INTRO_KEYS), delivered by Sync().
  void ScheduleKey(int64_t at, KeyStroke key);

  // Runs `program` on this machine as DOS would run it and returns its exit
  // code. The machine is installed for pc.h while it runs.
  int Run(void (*program)());

  // The text screen's non-blank lines, for the host to print at the end.
  std::vector<std::string> TextScreenLines() const;

  uint64_t frames_shown() const { return next_frame_; }

 private:
  void ShowFramesUpTo(int64_t now);

  // Stops the machine when the program waits on a keyboard no key can reach.
  void StopIfNoKeyCanCome();

  MachineConfig config_;
  Backend& backend_;
  int64_t now_ = 0;
  bool clock_polled_ = false;
  uint64_t next_frame_ = 0;
  struct ScheduledKey {
    int64_t at;
    KeyStroke key;
  };
  std::vector<ScheduledKey> scheduled_keys_;  // in time order
  size_t next_key_ = 0;
};

// The machine that pc.h acts on; set while Machine::Run runs (and by tests).
Machine& Installed();
void Install(Machine* machine);

}  // namespace pc
