#include "host/sdl/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "host/common/break_signal.h"
#include "host/common/monotonic_clock.h"
#include "host/common/presentation.h"
#include "host/sdl/keymap.h"
#include "host/sdl/presenter.h"
#include "pc/clock.h"

namespace host {

const char kNoDisplay[] =
    "no display to open: run it headless, with the keys to type and a file to record what it shows, e.g. "
    "INTRO_DISPLAY=headless INTRO_KEYS='0.5:Enter 30:Space' INTRO_RECORD=intro.mp4";

namespace {

constexpr int kSmallestWidth = 640, kSmallestHeight = 480;
constexpr int64_t kMillisecond = 1000000;

// The X connection closed under us (the client killed, as xkill and
// xdotool windowkill do) or the window destroyed by another client: Xlib
// would end the process on the spot; the machine ends as a closed window.
volatile bool display_lost = false;
XErrorHandler previous_x_error_handler = nullptr;
Window our_x_window = 0;
void OnXConnectionLost(Display*, void*) { display_lost = true; }
int OnXIoError(Display*) { return 0; }  // said by the machine's ending, not by Xlib
int OnXError(Display* display, XErrorEvent* error) {
  // Requests that reached our window after it was destroyed from outside.
  if ((error->error_code == BadWindow || error->error_code == BadDrawable) &&
      error->resourceid == our_x_window) {
    display_lost = true;
    return 0;
  }
  return previous_x_error_handler ? previous_x_error_handler(display, error) : 0;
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

// Whether the session has a message bus. Without one, SDL's screen saver and
// input method support would have libdbus launch a bus of its own
// (dbus-launch, for nothing, leaving allocations behind); the address
// "disabled:" tells it there is none.
bool SessionBusReachable() {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
}

// The window's first size: the largest whole multiple of 320 x 240 that
// takes at most 90% of the usable desktop, and never less than 640 x 480.
void DefaultWindowSize(int* width, int* height) {
  SDL_Rect usable{0, 0, kSmallestWidth, kSmallestHeight};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
  int factor = std::min(usable.w * 9 / 10 / 320, usable.h * 9 / 10 / 240);
  factor = std::max(factor, 2);
  *width = 320 * factor;
  *height = 240 * factor;
}

class WindowBackend final : public pc::Backend {
 public:
  WindowBackend(SDL_Window* window, std::unique_ptr<Presenter> presenter, bool fullscreen)
      : window_(window), presenter_(std::move(presenter)), fullscreen_(fullscreen) {
    if (fullscreen_) SDL_ShowCursor(SDL_DISABLE);
    // Timed waits end when asked, not up to 50 us later (the default slack).
    prctl(PR_SET_TIMERSLACK, 1UL);
    WatchX11Window();
    if (fullscreen_ && x_display_ && !HasWindowManager(x_display_)) {
      // SDL's full screen flag asked a window manager that is not there.
      int width, height;
      DefaultWindowSize(&width, &height);
      SDL_SetWindowFullscreen(window_, 0);
      SDL_SetWindowSize(window_, width, height);
      SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
      CoverDesktop(true);
    }
  }

  ~WindowBackend() override {
    presenter_.reset();
    // SDL's video shutdown waits on the display for the window to go: with
    // the connection lost it would wait for ever.
    if (display_lost) return;
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // The clock starts with the machine's first look at it.
  int64_t Now() override {
    if (start_ns_ == 0) start_ns_ = MonotonicNs();
    return MonotonicNs() - start_ns_;
  }
  bool Interactive() const override { return true; }

  // One wait on the window system's connection, ended by the first event or
  // by the deadline; SDL reads the connection only when something came.
  void WaitUntil(pc::Machine& machine, int64_t until) override {
    if (break_signal_.PassTo(machine.keyboard) || display_lost) return LoseDisplay(machine);
    if (x_display_) {
      WaitOnX11(until);
    } else {
      // Elsewhere SDL's own wait, its deadline rounded up to the
      // millisecond: never early.
      int64_t left = until - Now();
      SDL_WaitEventTimeout(nullptr, left > 0 ? int((left + kMillisecond - 1) / kMillisecond) : 0);
    }
    HandleEvents(machine);
    break_signal_.PassTo(machine.keyboard);
    if (display_lost) LoseDisplay(machine);
  }

  void ShowFrame(uint64_t frame_number, const pc::FrameImage& image) override {
    if (display_lost) return;
    // Frames delivered late, in a burst: only the newest is worth showing.
    presentation_.Frame(image, Now() >= pc::DisplayStart(frame_number + 1));
  }

 private:
  // Sleeps in one poll of the X connection until it has something to read
  // or `until` comes; events Xlib has already read are taken at once.
  void WaitOnX11(int64_t until) {
    if (XEventsQueued(x_display_, QueuedAlready) == 0) {
      int64_t left = std::max<int64_t>(until - Now(), 0);
      timespec timeout{time_t(left / pc::kNanosecondsPerSecond), long(left % pc::kNanosecondsPerSecond)};
      pollfd connection{ConnectionNumber(x_display_), POLLIN, 0};
      if (ppoll(&connection, 1, &timeout, nullptr) <= 0) return;  // the deadline, or an interrupt
    }
    SDL_PumpEvents();
  }

  // Takes every waiting host event.
  void HandleEvents(pc::Machine& machine) {
    SDL_Event event;
    while (!display_lost && SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
      switch (event.type) {
        case SDL_QUIT:
          Close(machine);
          break;
        case SDL_WINDOWEVENT:
          if (event.window.event == SDL_WINDOWEVENT_CLOSE) Close(machine);
          if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
              event.window.event == SDL_WINDOWEVENT_EXPOSED)
            presentation_.Redraw();
          break;
        case SDL_SYSWMEVENT:
          if (event.syswm.msg->subsystem == SDL_SYSWM_X11 &&
              event.syswm.msg->msg.x11.event.type == DestroyNotify &&
              event.syswm.msg->msg.x11.event.xdestroywindow.window == our_x_window)
            display_lost = true;
          break;
        case SDL_KEYDOWN: {
          MappedKey mapped = MapKeyDown(event.key.keysym);
          if (mapped.action == KeyAction::kType) {
            machine.keyboard.Type(mapped.key);
          } else if (mapped.action == KeyAction::kBreak) {
            machine.keyboard.Break();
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
          break;
        }
        default:
          break;
      }
    }
  }

  // Closing the window ends the program as Halt(0) would, handlers and all.
  void Close(pc::Machine& machine) {
    if (closing_) return;  // the program-end handlers are already running
    closing_ = true;
    if (!display_lost) SDL_HideWindow(window_);
    machine.runtime.Halt(machine, 0);
  }

  // With the window gone, the machine ends as closed; its program-end
  // handlers still wait on the clock, without a display to wait on.
  void LoseDisplay(pc::Machine& machine) {
    if (!display_lost) return;
    if (!closing_) Close(machine);
    int64_t left = machine.NextFrameTime() - Now();
    if (left > 0) {
      timespec ts{time_t(left / pc::kNanosecondsPerSecond), long(left % pc::kNanosecondsPerSecond)};
      nanosleep(&ts, nullptr);
    }
  }

  void ToggleFullscreen() {
    fullscreen_ = !fullscreen_;
    if (x_display_ && !HasWindowManager(x_display_)) {
      CoverDesktop(fullscreen_);
    } else {
      SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    }
    SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
    presentation_.Redraw();
  }

  // Full screen is the window manager's to grant; with none (a bare X
  // server, a kiosk) the window itself covers the desktop, and goes back.
  void CoverDesktop(bool cover) {
    if (cover) {
      SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
      SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
      SDL_Rect desktop;
      if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_), &desktop) != 0) return;
      SDL_SetWindowPosition(window_, desktop.x, desktop.y);
      SDL_SetWindowSize(window_, desktop.w, desktop.h);
      SDL_RaiseWindow(window_);
    } else {
      SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
      SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
    }
  }

  static bool HasWindowManager(Display* display) {
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type;
    int format;
    unsigned long count, left;
    unsigned char* data = nullptr;
    bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType,
                                    &type, &format, &count, &left, &data) == Success &&
                 count > 0;
    if (data) XFree(data);
    return found;
  }

  // On X11: a lost connection or a destroyed window ends the machine as a
  // closed window does, instead of Xlib's exit.
  void WatchX11Window() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return;
    our_x_window = info.info.x11.window;
    x_display_ = info.info.x11.display;
    XSetIOErrorHandler(OnXIoError);
    XSetIOErrorExitHandler(info.info.x11.display, OnXConnectionLost, nullptr);
    previous_x_error_handler = XSetErrorHandler(OnXError);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  }

  SDL_Window* window_;
  std::unique_ptr<Presenter> presenter_;
  bool fullscreen_;
  Display* x_display_ = nullptr;  // on X11
  SDL_Rect windowed_{};           // the window's place before it covered the desktop
  bool closing_ = false;
  int64_t start_ns_ = 0;
  BreakSignal break_signal_;  // an interrupt from the terminal: Ctrl+Break
  Presentation presentation_{*presenter_};
};

}  // namespace

void QuitSdl() {
  if (display_lost) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  SDL_Quit();
}

std::unique_ptr<pc::Backend> CreateWindowBackend(bool fullscreen, std::string* error) {
  // SIGINT is the machine's Ctrl+Break, not SDL's quit event.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (!std::getenv("SDL_VIDEODRIVER")) SDL_SetHint(SDL_HINT_VIDEODRIVER, DisplayDrivers().c_str());
  if (!SessionBusReachable()) setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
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

  int width, height;
  DefaultWindowSize(&width, &height);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_Window* window =
      SDL_CreateWindow("bbsintro", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  if (!window) {
    *error = std::string("cannot open a window: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  SDL_SetWindowMinimumSize(window, 160, 120);

  std::string reason;
  std::unique_ptr<Presenter> presenter = CreateSurfacePresenter(window, &reason);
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
