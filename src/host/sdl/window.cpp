#include "host/sdl/window.h"

#include <SDL.h>
#include <sys/prctl.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "host/sdl/keymap.h"
#include "host/sdl/presenter.h"
#include "pc/clock.h"

namespace host {
namespace {

constexpr int kWindowWidth = 640, kWindowHeight = 480;
constexpr int64_t kMillisecond = 1000000;
constexpr char kNoDisplay[] = "no display to open: run headless with INTRO_DISPLAY=headless";

// An interrupt from the terminal (Ctrl+C there) is the PC's Ctrl+Break. The
// handler only notes it; the wait loop hands it to the keyboard.
volatile std::sig_atomic_t interrupted = 0;
void OnInterrupt(int) { interrupted = 1; }

int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * pc::kNanosecondsPerSecond + ts.tv_nsec;
}

bool IsDrawingNowhere(const char* driver) {
  return std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
         std::strcmp(driver, "evdev") == 0;
}

// The video drivers that can show a window here, for SDL to try in order.
// Left to itself, SDL falls back to its offscreen driver when there is no
// display, and its Wayland driver complains on stderr when the session has
// no runtime folder for it to look in.
std::string DisplayDrivers() {
  bool wayland_reachable = std::getenv("XDG_RUNTIME_DIR") || std::getenv("WAYLAND_SOCKET");
  std::string list;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const char* driver = SDL_GetVideoDriver(i);
    if (IsDrawingNowhere(driver) || (std::strcmp(driver, "wayland") == 0 && !wayland_reachable)) continue;
    if (!list.empty()) list += ',';
    list += driver;
  }
  return list;
}

class WindowBackend final : public pc::Backend {
 public:
  WindowBackend(SDL_Window* window, std::unique_ptr<Presenter> presenter, bool fullscreen)
      : window_(window), presenter_(std::move(presenter)), fullscreen_(fullscreen) {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a sleep ends at once
    sigaction(SIGINT, &action, &previous_interrupt_);
    if (fullscreen_) SDL_ShowCursor(SDL_DISABLE);
    // Timed waits end when asked, not up to 50 us later (the default slack).
    prctl(PR_SET_TIMERSLACK, 1UL);
    start_ns_ = MonotonicNs();
  }

  ~WindowBackend() override {
    sigaction(SIGINT, &previous_interrupt_, nullptr);
    presenter_.reset();
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  int64_t Now() override { return MonotonicNs() - start_ns_; }
  bool Interactive() const override { return true; }

  void WaitUntil(pc::Machine& machine, int64_t until) override {
    for (;;) {
      if (HandleEvents(machine)) return;
      int64_t now = Now();
      if (now >= until) return;
      // Frames are shown at their start even while the program sleeps.
      int64_t frame = machine.NextFrameTime();
      if (frame <= now) {
        machine.Sync();
        continue;
      }
      SleepUntil(std::min(until, frame));
    }
  }

  void ShowFrame(uint64_t frame_number, const pc::FrameImage& image) override {
    // Frames delivered late, in a burst: only the newest is worth showing.
    if (Now() >= pc::DisplayStart(frame_number + 1)) return;
    const size_t width = size_t(image.width), height = size_t(image.height);
    const size_t row_bytes = width * sizeof(uint32_t);
    bool everything = redraw_ || image.width != shown_width_ || image.height != shown_height_;
    if (everything) {
      shown_.assign(image.pixels, image.pixels + width * height);
      shown_width_ = image.width;
      shown_height_ = image.height;
      redraw_ = false;
    }
    // Only the rows that differ from the picture in the window are sent.
    changed_rows_.assign(height, 0);
    bool changed = everything;
    for (size_t y = 0; y < height && !everything; ++y) {
      const uint32_t* row = image.pixels + y * width;
      uint32_t* shown = shown_.data() + y * width;
      if (std::memcmp(row, shown, row_bytes) != 0) {
        std::memcpy(shown, row, row_bytes);
        changed_rows_[y] = 1;
        changed = true;
      }
    }
    if (changed) presenter_->Present(image, changed_rows_, everything);
  }

 private:
  // Takes every waiting host event; true when a key (or the break) arrived.
  bool HandleEvents(pc::Machine& machine) {
    bool input = false;
    if (interrupted) {
      interrupted = 0;
      machine.keyboard.Break();
      input = true;
    }
    // One pump of the window system's connection, then the queue as it stands.
    SDL_PumpEvents();
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
      switch (event.type) {
        case SDL_QUIT:
          Close(machine);
          break;
        case SDL_WINDOWEVENT:
          if (event.window.event == SDL_WINDOWEVENT_CLOSE) Close(machine);
          if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || event.window.event == SDL_WINDOWEVENT_EXPOSED)
            redraw_ = true;
          break;
        case SDL_KEYDOWN: {
          MappedKey mapped = MapKeyDown(event.key.keysym);
          if (mapped.action == KeyAction::kType) {
            machine.keyboard.Type(mapped.key);
            input = true;
          } else if (mapped.action == KeyAction::kBreak) {
            machine.keyboard.Break();
            input = true;
          } else if (mapped.action == KeyAction::kToggleFullscreen && !event.key.repeat) {
            ToggleFullscreen();
          }
          break;
        }
        case SDL_TEXTINPUT: {
          if (!TakesText(SDL_GetModState())) break;
          pc::KeyStroke keys[sizeof event.text.text];
          size_t count = MapText(event.text.text, keys, sizeof event.text.text);
          for (size_t i = 0; i < count; ++i) machine.keyboard.Type(keys[i]);
          input = input || count > 0;
          break;
        }
        default:
          break;
      }
    }
    return input;
  }

  // Closing the window ends the program as Halt(0) would, handlers and all.
  void Close(pc::Machine& machine) {
    if (closing_) return;  // the program-end handlers are already running
    closing_ = true;
    SDL_HideWindow(window_);
    machine.runtime.Halt(machine, 0);
  }

  void ToggleFullscreen() {
    fullscreen_ = !fullscreen_;
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
    redraw_ = true;
  }

  // Sleeps until machine time `until` or until a host event waits, then
  // returns to the wait loop. The bulk of the time waits on the window
  // system's connection; the last millisecond or so on the monotonic clock.
  // A late wake-up costs nothing: a read of the retrace bit that waited for
  // an edge gives the bit as it stood at that edge.
  void SleepUntil(int64_t until) {
    int64_t left = until - Now();
    if (left <= 0) return;
    if (left > 2 * kMillisecond) {
      SDL_WaitEventTimeout(nullptr, int((left - kMillisecond) / kMillisecond));
      return;
    }
    int64_t deadline = start_ns_ + until;
    timespec ts{time_t(deadline / pc::kNanosecondsPerSecond), long(deadline % pc::kNanosecondsPerSecond)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
  }

  SDL_Window* window_;
  std::unique_ptr<Presenter> presenter_;
  bool fullscreen_;
  bool closing_ = false;
  bool redraw_ = true;
  int64_t start_ns_ = 0;
  struct sigaction previous_interrupt_ {};
  std::vector<uint32_t> shown_;  // the picture in the window now
  int shown_width_ = 0, shown_height_ = 0;
  std::vector<uint8_t> changed_rows_;
};

}  // namespace

std::unique_ptr<pc::Backend> CreateWindowBackend(bool fullscreen, std::string* error) {
  // SIGINT is the machine's Ctrl+Break, not SDL's quit event.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (!std::getenv("SDL_VIDEODRIVER")) SDL_SetHint(SDL_HINT_VIDEODRIVER, DisplayDrivers().c_str());
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *error = kNoDisplay;
    return nullptr;
  }
  // Without a display SDL may settle for a driver that draws nowhere.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || IsDrawingNowhere(driver) || SDL_GetNumVideoDisplays() < 1) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    *error = kNoDisplay;
    return nullptr;
  }

  bool gpu = HasHardwareRendering();
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_Window* window = SDL_CreateWindow("bbsintro", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWindowWidth,
                                        kWindowHeight, flags);
  if (!window) {
    *error = std::string("cannot open a window: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  SDL_SetWindowMinimumSize(window, 160, 120);

  std::unique_ptr<Presenter> presenter;
  std::string reason;
  if (gpu) presenter = CreateTexturePresenter(window, &reason);
  if (!presenter) presenter = CreateSurfacePresenter(window, &reason);
  if (!presenter) presenter = CreateTexturePresenter(window, &reason);
  if (!presenter) {
    *error = "cannot draw into the window: " + reason;
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  return std::make_unique<WindowBackend>(window, std::move(presenter), fullscreen);
}

}  // namespace host
