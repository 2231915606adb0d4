// The Windows platform for the one main (host/common/platform.h): a
// headless run on the virtual clock recording into a folder (record.cpp),
// or the Win32 window (window.cpp) with WASAPI's sound device (wasapi.cpp);
// the running image's own file (own_image.cpp); the text screen printed on
// the console, as UTF-8, when the program ends.
#include "host/common/platform.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "host/settings.h"
#include "host/win32/record.h"
#include "host/win32/wasapi.h"
#include "host/win32/window.h"

namespace host {
namespace {

// A video file's name: the Linux build records one through FFmpeg's
// libraries, which this one does not carry.
bool IsVideoName(const std::string& name) {
  for (const char* suffix : {".mp4", ".mkv", ".webm"}) {
    size_t length = std::strlen(suffix);
    if (name.size() > length && _stricmp(name.c_str() + name.size() - length, suffix) == 0) return true;
  }
  return false;
}

// Started from Explorer, the program has a console of its own, which only
// hides the window; started from a Command Prompt, it shares that one, where
// its messages and last screen belong.
void HideOwnConsole() {
  DWORD processes[2];
  HWND console = GetConsoleWindow();
  if (console && GetConsoleProcessList(processes, 2) == 1) ShowWindow(console, SW_HIDE);
}

// Frames as PNG files and the card's output as audio.wav in a folder, or
// nothing kept at all.
class FolderRecording final : public Recording {
 public:
  explicit FolderRecording(const std::string& folder)
      : sound_(folder.empty() ? nullptr : std::make_unique<Win32WavRecorder>(folder)), backend_(folder) {}
  pc::Backend& backend() override { return backend_; }
  pc::SoundOutput* sound() override { return sound_.get(); }
  std::string FinishSound() override { return sound_ ? sound_->Finish() : ""; }

 private:
  std::unique_ptr<Win32WavRecorder> sound_;  // outlives the backend, as the card's output does
  Win32Headless backend_;
};

}  // namespace

std::unique_ptr<Recording> OpenRecording(const std::string& record, StartFailure* failure) {
  if (IsVideoName(record)) {
    *failure = {"INTRO_RECORD: " + QuoteValue(record) +
                    "; on Windows it takes a folder for the frames and audio.wav, not a video file",
                2};
    return nullptr;
  }
  try {
    return std::make_unique<FolderRecording>(record);
  } catch (const std::exception& e) {
    *failure = {e.what(), 1};
    return nullptr;
  }
}

std::unique_ptr<pc::Backend> OpenDisplay(bool fullscreen, const char*, std::string* error) {
  HideOwnConsole();
  return CreateWin32Window(fullscreen, error);
}

std::unique_ptr<pc::SoundOutput> OpenAudio(pc::Backend&, std::string* error) { return OpenWasapi(error); }

void ShowProgramEnd(int, const std::vector<std::string>& text_lines, const std::string& failure) {
  if (!failure.empty()) std::fprintf(stderr, "bbsintro: %s\n", failure.c_str());
  if (text_lines.empty()) return;
  SetConsoleOutputCP(CP_UTF8);
  for (const std::string& line : text_lines) std::printf("%s\n", line.c_str());
}

void CloseHost() {}

}  // namespace host
