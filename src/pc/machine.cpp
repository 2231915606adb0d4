// The machine: its parts, its clock and the frames it shows.
#include "pc/machine.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace pc {
namespace {
Machine* installed = nullptr;
}

Machine& Installed() {
  if (!installed) throw std::logic_error("no machine is installed");
  return *installed;
}

void Install(Machine* machine) { installed = machine; }

Machine::Machine(const MachineConfig& config, Backend& backend)
    : cpu(config.cpu),
      runtime(config.heap_bytes),
      sound(config.sound, config.dsp_version),
      config_(config),
      backend_(backend) {
  sound.Plug(CardBus{&dma,
                     [this](uint32_t linear, uint32_t length) { return runtime.AtLinear(linear, length); },
                     [this](uint8_t line) { RaiseIrq(line); }});
  // DOS leaves the screen with the prompt line that started the program and
  // the cursor on the line below.
  for (char c : config.command_line) vga.Teletype(uint8_t(c));
  vga.Teletype('\r');
  vga.Teletype('\n');
}

Machine::~Machine() {
  if (installed == this) installed = nullptr;
}

void Machine::RaiseIrq(uint8_t line) {
  std::optional<uint8_t> vector = pic.Raise(line);
  if (!vector) return;
  if (InterruptHandler handler = vectors[*vector]) {
    handler();
    return;
  }
  // The BIOS's handler of an unused line ends the interrupt.
  if (line >= 8) pic.WritePort(0xA0, 0x20);
  pic.WritePort(0x20, 0x20);
}

void Machine::ScheduleKey(int64_t at, KeyStroke key) {
  ScheduledKey entry{at, key};
  auto pos = std::upper_bound(scheduled_keys_.begin() + long(next_key_), scheduled_keys_.end(), entry,
                              [](const ScheduledKey& a, const ScheduledKey& b) { return a.at < b.at; });
  scheduled_keys_.insert(pos, entry);
}

void Machine::Sync() {
  const int64_t now = now_;
  while (next_key_ < scheduled_keys_.size() && scheduled_keys_[next_key_].at <= now) {
    keyboard.Type(scheduled_keys_[next_key_].key);
    ++next_key_;
  }
  sound.Sync(now);
  ShowFramesUpTo(now);
}

void Machine::ShowFramesUpTo(int64_t now) {
  while (DisplayStart(next_frame_) <= now) {
    backend_.ShowFrame(next_frame_, backend_.NeedsPictures() ? vga.Compose(next_frame_) : vga.Shape());
    ++next_frame_;
  }
}

void Machine::WaitUntil(int64_t until) {
  // What the program waits for before the next frame is due happens at
  // once; the host waits for each frame's moment on its own clock.
  for (int64_t frame = DisplayStart(next_frame_); frame <= until; frame = DisplayStart(next_frame_)) {
    backend_.WaitUntil(*this, frame);
    int64_t host = backend_.Now();
    if (host < frame) {
      // Host input came first: the program sees it now.
      now_ = std::max(now_, host);
      Sync();
      return;
    }
    now_ = frame;
    Sync();
  }
  now_ = std::max(now_, until);
  Sync();
}

int64_t Machine::NextEventTime() {
  int64_t now = now_;
  int64_t next = std::min(NextRetraceEdge(now), timer.NextTickTime(now));
  if (next_key_ < scheduled_keys_.size()) next = std::min(next, std::max(now, scheduled_keys_[next_key_].at));
  return next;
}

namespace {
// Thrown when a program waits for a key that cannot come; Run catches it.
struct NoMoreKeys {};
}  // namespace

void Machine::StopIfNoKeyCanCome() {
  if (!backend_.Interactive() && next_key_ >= scheduled_keys_.size() && !keyboard.Waiting() &&
      !keyboard.break_pending()) {
    throw NoMoreKeys{};
  }
}

void Machine::WaitForKey() {
  StopIfNoKeyCanCome();
  WaitUntil(NextEventTime());
}

void Machine::StatusFoundNoKey() {
  StopIfNoKeyCanCome();
  if (clock_polled_) {
    clock_polled_ = false;
    return;
  }
  WaitUntil(NextEventTime());
}

int64_t Machine::NextFrameTime() const { return DisplayStart(next_frame_); }

int Machine::Run(void (*program)()) {
  Install(this);
  Sync();
  int exit_code;
  try {
    program();
    runtime.Halt(*this, 0);
  } catch (const ProgramEnd& end) {
    exit_code = end.exit_code;
  } catch (const NoMoreKeys&) {
    exit_code = kNoMoreKeys;
  }
  // The screen as the program left it, shown for one more frame as DOS
  // would go on showing it.
  try {
    WaitUntil(NextFrameTime());
  } catch (const ProgramEnd&) {
    // The window closed meanwhile: there is nothing left to show.
  }
  return exit_code;
}

std::vector<std::string> Machine::TextScreenLines() const {
  std::vector<std::string> lines;
  for (int line = 0; line < Vga::kTextLines; ++line) {
    std::string text(reinterpret_cast<const char*>(&vga.text[line * 160]), 160);
    std::string characters;
    for (size_t i = 0; i < text.size(); i += 2) characters += text[i] == 0 ? ' ' : text[i];
    characters.erase(characters.find_last_not_of(' ') + 1);
    if (!characters.empty()) lines.push_back(characters);
  }
  return lines;
}

}  // namespace pc
