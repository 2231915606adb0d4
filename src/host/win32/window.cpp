#include "host/win32/window.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "host/common/letterbox.h"
#include "host/common/presentation.h"
#include "host/common/sharp_scale.h"
#include "pc/clock.h"

namespace host {
namespace {

constexpr wchar_t kClassName[] = L"bbsintro";
// Windows 10 1803's timer that keeps to the requested time, not to the
// system's 15.6 ms tick (MinGW's headers lack the name).
constexpr DWORD kHighResolutionTimer = 0x00000002;

// Ctrl+C or Ctrl+Break in the console the program was started from is the
// PC's Ctrl+Break. The handler runs on a thread of the system's: it notes
// the break and wakes the machine's wait.
std::atomic<bool> console_break{false};
HANDLE wake_event = nullptr;
BOOL WINAPI OnConsoleBreak(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  console_break = true;
  SetEvent(wake_event);
  return TRUE;
}

// The window's frames, sharp-scaled into a DIB section the size of the
// client area, letterboxed at 4:3, and put on the screen by GDI.
class DibPresenter final : public Presenter {
 public:
  explicit DibPresenter(HWND window) : window_(window) {}
  ~DibPresenter() override {
    if (bitmap_) DeleteObject(bitmap_);
    if (memory_) DeleteDC(memory_);
  }

  void Present(const pc::FrameImage& image, const std::vector<uint8_t>& changed_rows,
               bool everything) override {
    RECT client;
    GetClientRect(window_, &client);
    if (client.right != width_ || client.bottom != height_) Resize(client.right, client.bottom);
    if (!pixels_) return;
    ScreenRect box = Letterbox(width_, height_);
    if (box.width < 1 || box.height < 1) return;
    if (scaler_.source_width() != image.width || scaler_.source_height() != image.height ||
        scaler_.out_width() != box.width || scaler_.out_height() != box.height) {
      scaler_ = scale::SharpScaler(image.width, image.height, box.width, box.height);
      everything = true;
    }
    HDC dc = GetDC(window_);
    if (everything) {
      std::fill(pixels_, pixels_ + size_t(width_) * height_, 0u);
      scaler_.ScaleRows(image.pixels, 0, box.height, pixels_ + size_t(box.y) * width_ + box.x, width_);
      BitBlt(dc, 0, 0, width_, height_, memory_, 0, 0, SRCCOPY);
    } else {
      // Runs of changed source rows, each scaled and sent on its own.
      for (int row = 0; row < image.height;) {
        if (!changed_rows[size_t(row)]) {
          ++row;
          continue;
        }
        int end_row = row;
        while (end_row < image.height && changed_rows[size_t(end_row)]) ++end_row;
        int first, end, ignored;
        scaler_.OutputRowsOf(row, &first, &ignored);
        scaler_.OutputRowsOf(end_row - 1, &ignored, &end);
        scaler_.ScaleRows(image.pixels, first, end, pixels_ + size_t(box.y + first) * width_ + box.x, width_);
        BitBlt(dc, box.x, box.y + first, box.width, end - first, memory_, box.x, box.y + first, SRCCOPY);
        row = end_row;
      }
    }
    GdiFlush();
    ReleaseDC(window_, dc);
  }

  // WM_PAINT: the picture as last presented.
  void Paint(HDC dc) {
    if (pixels_) BitBlt(dc, 0, 0, width_, height_, memory_, 0, 0, SRCCOPY);
  }

  const char* name() const override { return "GDI"; }

 private:
  void Resize(int width, int height) {
    if (bitmap_) DeleteObject(bitmap_);
    bitmap_ = nullptr;
    pixels_ = nullptr;
    width_ = width;
    height_ = height;
    if (width < 1 || height < 1) return;
    if (!memory_) memory_ = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows, as the scaler writes them
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(memory_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap_) return;
    SelectObject(memory_, bitmap_);
    pixels_ = static_cast<uint32_t*>(bits);
  }

  HWND window_;
  HDC memory_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  uint32_t* pixels_ = nullptr;
  int width_ = 0, height_ = 0;
  scale::SharpScaler scaler_;
};

// The window's first client size: the largest whole multiple of 320 x 240
// within 90% of the work area of the monitor it opens on, at least 640 x 480.
SIZE DefaultClientSize() {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  POINT origin{0, 0};
  GetMonitorInfoW(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY), &monitor);
  int usable_width = monitor.rcWork.right - monitor.rcWork.left;
  int usable_height = monitor.rcWork.bottom - monitor.rcWork.top;
  int factor = std::max(std::min(usable_width * 9 / 10 / 320, usable_height * 9 / 10 / 240), 2);
  return SIZE{320 * factor, 240 * factor};
}

class Win32Window final : public pc::Backend {
 public:
  Win32Window(HWND window, bool fullscreen) : window_(window), presenter_(window) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    QueryPerformanceFrequency(&frequency_);
    QueryPerformanceCounter(&start_);
    timer_ = CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS);
    if (!timer_) timer_ = CreateWaitableTimerW(nullptr, FALSE, nullptr);  // systems before Windows 10 1803
    wake_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleBreak, TRUE);
    if (fullscreen) ToggleFullscreen();
    ShowWindow(window_, SW_SHOW);
  }

  ~Win32Window() override {
    SetConsoleCtrlHandler(OnConsoleBreak, FALSE);
    if (window_) DestroyWindow(window_);
    CloseHandle(timer_);
    CloseHandle(wake_event);
  }

  int64_t Now() override {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    int64_t ticks = now.QuadPart - start_.QuadPart;
    return ticks / frequency_.QuadPart * pc::kNanosecondsPerSecond +
           ticks % frequency_.QuadPart * pc::kNanosecondsPerSecond / frequency_.QuadPart;
  }
  bool Interactive() const override { return true; }

  // One wait on the timer, the wake event and the window's messages, ended
  // by the first of them; then every waiting message is taken.
  void WaitUntil(pc::Machine& machine, int64_t until) override {
    int64_t left = until - Now();
    if (left > 0) {
      LARGE_INTEGER due;
      due.QuadPart = -std::max<int64_t>(left / 100, 1);  // relative, in 100 ns units
      SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE);
      HANDLE handles[2] = {timer_, wake_event};
      MsgWaitForMultipleObjectsEx(2, handles, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      CancelWaitableTimer(timer_);
    }
    MSG message;
    while (window_ && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    for (const pc::KeyStroke& key : typed_) machine.keyboard.Type(key);
    typed_.clear();
    if (console_break.exchange(false) || break_typed_) machine.keyboard.Break();
    break_typed_ = false;
    if (close_asked_ && !closing_) {
      // Closing the window ends the program as Halt(0) would, handlers and all.
      closing_ = true;
      ShowWindow(window_, SW_HIDE);
      machine.runtime.Halt(machine, 0);
    }
  }

  void ShowFrame(uint64_t frame_number, const pc::FrameImage& image) override {
    if (closing_) return;
    // Frames delivered late, in a burst: only the newest is worth showing.
    presentation_.Frame(image, Now() >= pc::DisplayStart(frame_number + 1));
  }

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self) return self->Handle(message, w, l);
    return DefWindowProcW(window, message, w, l);
  }

 private:
  LRESULT Handle(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
      case WM_CLOSE:
        close_asked_ = true;
        return 0;
      case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window_, &paint);
        presenter_.Paint(dc);
        EndPaint(window_, &paint);
        presentation_.Redraw();
        return 0;
      }
      case WM_ERASEBKGND:
        return 1;  // the presenter draws every pixel, bars included
      case WM_SIZE:
        presentation_.Redraw();
        return 0;
      case WM_DPICHANGED: {
        const RECT* suggested = reinterpret_cast<const RECT*>(l);
        SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        if (KeyDown(w, l)) return 0;
        break;
      case WM_CHAR:
      case WM_SYSCHAR:
        // A character with the scan code of the key that made it.
        if (w < 0x80 && message == WM_CHAR) typed_.push_back(pc::KeyStroke{uint8_t(w), uint8_t(l >> 16)});
        return 0;
      default:
        break;
    }
    return DefWindowProcW(window_, message, w, l);
  }

  // The key presses the machine keeps for itself or that give no character;
  // true when the press is taken here.
  bool KeyDown(WPARAM key, LPARAM bits) {
    const bool alt = (bits & (1 << 29)) != 0, repeat = (bits & (1 << 30)) != 0;
    if ((key == VK_RETURN && alt) || key == VK_F11) {
      if (!repeat) ToggleFullscreen();
      return true;
    }
    if (key == VK_CANCEL) {  // Ctrl+Pause: the PC's Ctrl+Break
      break_typed_ = true;
      return true;
    }
    if (alt) return false;  // the system's keys (Alt+F4, Alt+Space)
    // Keys without a character (arrows, function keys) enter as 0 and their
    // scan code; the others come as WM_CHAR, in the host's keyboard layout.
    uint8_t scan = uint8_t(bits >> 16);
    if (scan != 0 && MapVirtualKeyW(UINT(key), MAPVK_VK_TO_CHAR) == 0 && key != VK_SHIFT &&
        key != VK_CONTROL && key != VK_MENU && key != VK_CAPITAL && key != VK_LWIN && key != VK_RWIN &&
        key != VK_NUMLOCK && key != VK_SCROLL) {
      typed_.push_back(pc::KeyStroke{0, scan});
      return true;
    }
    return false;
  }

  // Borderless over the whole monitor, and back to the window as it was.
  void ToggleFullscreen() {
    fullscreen_ = !fullscreen_;
    if (fullscreen_) {
      windowed_.length = sizeof windowed_;
      GetWindowPlacement(window_, &windowed_);
      MONITORINFO monitor{};
      monitor.cbSize = sizeof monitor;
      GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
      SetWindowLongPtrW(window_, GWL_STYLE, WS_POPUP | WS_VISIBLE);
      const RECT& r = monitor.rcMonitor;
      SetWindowPos(window_, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_FRAMECHANGED);
      ShowCursor(FALSE);
    } else {
      SetWindowLongPtrW(window_, GWL_STYLE, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
      SetWindowPlacement(window_, &windowed_);
      SetWindowPos(window_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
      ShowCursor(TRUE);
    }
    presentation_.Redraw();
  }

  HWND window_;
  DibPresenter presenter_;
  Presentation presentation_{presenter_};
  HANDLE timer_ = nullptr;
  LARGE_INTEGER frequency_{}, start_{};
  std::vector<pc::KeyStroke> typed_;  // keys from the messages, for the machine after the wait
  bool break_typed_ = false;
  bool close_asked_ = false, closing_ = false;
  bool fullscreen_ = false;
  WINDOWPLACEMENT windowed_{};
};

}  // namespace

// Per-monitor DPI awareness comes from the executable's manifest, so sizes
// here are the monitor's own pixels.
std::unique_ptr<pc::Backend> CreateWin32Window(bool fullscreen, std::string* error) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = Win32Window::Procedure;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  window_class.lpszClassName = kClassName;
  if (!RegisterClassExW(&window_class)) {
    *error = "cannot open a window: the window class cannot be registered";
    return nullptr;
  }
  SIZE client = DefaultClientSize();
  RECT frame{0, 0, client.cx, client.cy};
  AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
  HWND window = CreateWindowExW(0, kClassName, L"bbsintro", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                                instance, nullptr);
  if (!window) {
    *error = "cannot open a window: no desktop to open it on";
    return nullptr;
  }
  return std::make_unique<Win32Window>(window, fullscreen);
}

}  // namespace host
