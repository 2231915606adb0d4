// bbsintro: sets up the virtual PC from the machine settings, starts the
// intro on it as DOS would, and prints the text screen when it ends there.
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "driver/demo.h"
#include "host/headless/headless.h"
#include "host/headless/wav.h"
#include "host/sdl/audio.h"
#include "host/sdl/window.h"
#include "host/settings.h"
#include "host/video/video_recorder.h"
#include "pc/machine.h"

namespace {

const char* Lookup(const char* name) { return std::getenv(name); }

std::string OwnPath(const char* argv0) {
  char path[PATH_MAX];
  if (realpath("/proc/self/exe", path)) return path;
  if (realpath(argv0, path)) return path;
  return argv0;
}

// The line DOS showed when it started the program.
std::string PromptLine(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
  return "C:\\INTRO>" + name;
}

}  // namespace

int main(int /*argc*/, char** argv) {
  std::string error;
  auto settings = host::ReadSettings(Lookup, &error);
  if (!settings) {
    std::fprintf(stderr, "bbsintro: %s\n", error.c_str());
    return 2;
  }
  const bool video = host::VideoFile::IsVideoPath(settings->record_dir);
  if (!settings->record_dir.empty() && !video) {
    struct stat st;
    if (stat(settings->record_dir.c_str(), &st) != 0 && mkdir(settings->record_dir.c_str(), 0777) != 0) {
      std::fprintf(stderr, "bbsintro: INTRO_RECORD: cannot make the folder %s\n", settings->record_dir.c_str());
      return 2;
    }
  }

  pc::MachineConfig config;
  config.cpu = settings->cpu;
  config.sound = settings->sound;
  config.program_path = OwnPath(argv[0]);
  config.command_line = PromptLine(config.program_path);

  // The card's output outlives the machine, which plays into it.
  std::unique_ptr<pc::SoundOutput> audio;
  std::unique_ptr<pc::Backend> backend;
  host::VideoRecorder* recorder = nullptr;
  bool headless = settings->display == host::Display::Headless;
  if (headless && video) {
    auto file = host::VideoFile::Create(settings->record_dir, &error);
    if (!file) {
      std::fprintf(stderr, "bbsintro: %s\n", error.c_str());
      return 1;
    }
    auto video_backend = std::make_unique<host::VideoRecorder>(std::move(file));
    recorder = video_backend.get();
    backend = std::move(video_backend);
  } else if (headless) {
    backend = std::make_unique<host::HeadlessBackend>(settings->record_dir);
    if (!settings->record_dir.empty()) audio = host::CreateWavRecorder(settings->record_dir);
  } else {
    backend = host::CreateWindowBackend(settings->display == host::Display::Fullscreen, &error);
    if (!backend) {
      std::fprintf(stderr, "bbsintro: %s\n", error.c_str());
      return 1;
    }
    // No audio device means no sound card, never a failure.
    if (config.sound != pc::SoundCardModel::None) {
      audio = host::OpenSdlAudio(&error);
      if (!audio) config.sound = pc::SoundCardModel::None;
    }
  }

  pc::Machine machine(config, *backend);
  machine.sound.Connect(recorder ? recorder : audio.get());
  for (const auto& typed : settings->keys) machine.ScheduleKey(typed.at_ns, typed.key);

  int exit_code;
  try {
    exit_code = machine.Run(DemoMain);
    if (recorder) {
      machine.sound.Connect(nullptr);
      recorder->Finish();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bbsintro: %s\n", e.what());
    return 1;
  }
  if (exit_code == pc::Machine::kNoMoreKeys) {
    std::fprintf(stderr,
                 "bbsintro: the program waits for a key and INTRO_KEYS types no more: the machine stops\n");
    return 3;
  }
  if (headless) {
    std::string report = machine.sound.Report();
    if (!report.empty()) std::fprintf(stderr, "bbsintro: %s\n", report.c_str());
  }
  // What a DOS screen would still show once the window has gone.
  if (machine.vga.text_mode()) {
    for (const std::string& line : machine.TextScreenLines()) std::printf("%s\n", line.c_str());
  }
  return exit_code;
}
