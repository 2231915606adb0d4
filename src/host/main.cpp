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
#include "host/own_image.h"
#include "host/sdl/audio.h"
#include "host/sdl/window.h"
#include "host/settings.h"
#include "host/video/video_recorder.h"
#include "pc/machine.h"

namespace {

const char* Lookup(const char* name) { return std::getenv(name); }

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
    std::string failure = host::MakeRecordFolder(settings->record_dir);
    if (!failure.empty()) {
      std::fprintf(stderr, "bbsintro: INTRO_RECORD: %s\n", failure.c_str());
      return 2;
    }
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
  host::VideoRecorder* recorder = nullptr;
  host::WavRecorder* wav_recorder = nullptr;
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
    auto wav = host::CreateWavRecorder(settings->record_dir);
    wav_recorder = wav.get();
    audio = std::move(wav);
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
  std::string overlay_failure = host::ConnectOwnImage(own, settings->overlay_dir, machine.disk);
  if (!overlay_failure.empty()) std::fprintf(stderr, "bbsintro: %s\n", overlay_failure.c_str());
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
  if (wav_recorder) {
    std::string failure = wav_recorder->Finish();
    if (!failure.empty()) {
      std::fprintf(stderr, "bbsintro: %s\n", failure.c_str());
      return 1;
    }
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
