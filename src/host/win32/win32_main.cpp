// bbsintro.exe: sets up the virtual PC from the machine settings, starts the
// intro on it as DOS would, and prints the text screen when it ends there,
// as src/host/main.cpp does on Linux, with Windows' backends.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "driver/demo.h"
#include "host/build_identity.h"
#include "host/cp437.h"
#include "host/own_image.h"
#include "host/settings.h"
#include "host/win32/record.h"
#include "host/win32/wasapi.h"
#include "host/win32/window.h"
#include "pc/machine.h"
#include "pc/win32/wide.h"

namespace {

// The settings' INTRO_OVERLAY takes a POSIX path; here it takes off or a
// Windows folder, and is read apart.
const char* LookupButOverlay(const char* name) {
  return std::string(name) == "INTRO_OVERLAY" ? nullptr : std::getenv(name);
}

// Where an executable in a folder the user cannot write keeps its settings
// byte: INTRO_OVERLAY, else %LOCALAPPDATA%\bbsintro.
bool OverlayFolder(std::string* folder, std::string* error) {
  const char* chosen = std::getenv("INTRO_OVERLAY");
  if (chosen && std::string(chosen) == "off") {
    folder->clear();
    return true;
  }
  if (chosen) {
    std::string value = chosen;
    if (value.size() < 3 || value[1] != ':' || (value[2] != '\\' && value[2] != '/')) {
      *error = "INTRO_OVERLAY: " + host::QuoteValue(value) + "; it takes off or a folder's absolute path";
      return false;
    }
    *folder = value;
    return true;
  }
  wchar_t local[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
  *folder = length > 0 && length < MAX_PATH ? pc::Narrow(local) + "\\bbsintro" : "";
  return true;
}

// The line DOS showed when it started the program: its name as one types it,
// without the extension.
std::string PromptLine(const std::string& name) {
  std::string upper = name.substr(0, name.find_last_of('.'));
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  return "C:\\INTRO>" + upper;
}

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

bool IsSettingsByteError(int code) {
  return code == 5 || code == 100 || code == 101 || (code >= 150 && code <= 152);
}

int RunMachine(char** argv) {
  std::string error;
  auto settings = host::ReadSettings(LookupButOverlay, &error);
  if (settings && !OverlayFolder(&settings->overlay_dir, &error)) settings.reset();
  if (settings && IsVideoName(settings->record_dir)) {
    error = "INTRO_RECORD: " + host::QuoteValue(settings->record_dir) +
            "; on Windows it takes a folder for the frames and audio.wav, not a video file";
    settings.reset();
  }
  if (!settings) {
    std::fprintf(stderr, "bbsintro: %s\n", error.c_str());
    return 2;
  }
  host::OwnImage own = host::FindOwnImage(argv[0]);
  if (!own.doubt.empty()) std::fprintf(stderr, "bbsintro: %s\n", own.doubt.c_str());

  pc::MachineConfig config;
  config.cpu = settings->cpu;
  config.sound = settings->sound;
  config.program_path = own.path;
  config.command_line = PromptLine(own.shown);

  // The card's output outlives the machine, which plays into it.
  std::unique_ptr<pc::SoundOutput> audio;
  std::unique_ptr<pc::Backend> backend;
  host::Win32WavRecorder* wav_recorder = nullptr;
  const bool headless = settings->display == host::Display::Headless;
  if (headless) {
    try {
      backend = std::make_unique<host::Win32Headless>(settings->record_dir);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bbsintro: %s\n", e.what());
      return 1;
    }
    if (!settings->record_dir.empty()) {
      auto wav = std::make_unique<host::Win32WavRecorder>(settings->record_dir);
      wav_recorder = wav.get();
      audio = std::move(wav);
    }
  } else {
    HideOwnConsole();
    backend = host::CreateWin32Window(settings->display == host::Display::Fullscreen, &error);
    if (!backend) {
      std::fprintf(stderr, "bbsintro: %s\n", error.c_str());
      return 1;
    }
    // No audio device means no sound card, never a failure.
    if (config.sound != pc::SoundCardModel::None) {
      audio = host::OpenWasapi(&error);
      if (!audio) {
        config.sound = pc::SoundCardModel::None;
        std::fprintf(stderr, "bbsintro: the intro runs silently: %s\n", error.c_str());
      }
    }
  }

  pc::Machine machine(config, *backend);
  std::string overlay_failure = host::ConnectOwnImage(own, settings->overlay_dir, machine.disk);
  if (!overlay_failure.empty()) std::fprintf(stderr, "bbsintro: %s\n", overlay_failure.c_str());
  machine.sound.Connect(audio.get());
  for (const auto& typed : settings->keys) machine.ScheduleKey(typed.at_ns, typed.key);

  int exit_code;
  try {
    exit_code = machine.Run(DemoMain);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bbsintro: %s\n", e.what());
    return 1;
  }
  if (machine.runtime.ended_by_error() && IsSettingsByteError(exit_code) &&
      !machine.disk.last_failure().empty())
    std::fprintf(stderr, "bbsintro: %s\n", machine.disk.last_failure().c_str());
  if (exit_code == pc::Machine::kNoMoreKeys) {
    std::fprintf(stderr,
                 "bbsintro: the program waits for a key and INTRO_KEYS types no more: the machine stops\n");
    return 3;
  }
  if (wav_recorder) {
    std::string failure = wav_recorder->Finish();
    if (!failure.empty()) {
      std::fprintf(stderr, "bbsintro: %s\n", failure.c_str());
      return 1;
    }
  }
  if (headless && machine.sound.stale_bytes() != 0)
    std::fprintf(stderr, "bbsintro: %s\n", machine.sound.Report().c_str());
  if (!settings->record_dir.empty() && !machine.sound.ChoiceReport().empty())
    std::fprintf(stderr, "bbsintro: %s\n", machine.sound.ChoiceReport().c_str());
  // What a DOS screen would still show once the window has gone, as UTF-8
  // text on the console it was started from.
  if (machine.vga.text_mode()) {
    SetConsoleOutputCP(CP_UTF8);
    for (const std::string& line : machine.TextScreenLines())
      std::printf("%s\n", host::Cp437ToUtf8(line).c_str());
  }
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::string argument = argv[1];
    if (argc == 2 && argument == "--version") {
      std::printf("bbsintro %s (commit %s)\n", INTRO_VERSION, INTRO_COMMIT);
      return 0;
    }
    std::fprintf(stderr, "bbsintro: unknown argument %s (the intro takes none but --version)\n",
                 host::QuoteValue(argument).c_str());
    return 2;
  }
  return RunMachine(argv);
}
