// bbsintro: sets up the virtual PC from the machine settings, starts the
// intro on it as DOS would, and shows how it ended. The one main of every
// build: the Linux desktop, Windows and the page differ only in the build's
// platform (host/common/platform.h), which opens the display, the sound and
// the files.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "driver/demo.h"
#include "host/build_identity.h"
#include "host/common/platform.h"
#include "host/cp437.h"
#include "host/settings.h"
#include "pc/card_models.h"
#include "pc/machine.h"

namespace {

const char* Lookup(const char* name) { return std::getenv(name); }

// The line DOS showed when it started the program.
std::string PromptLine(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
  return "C:\\INTRO>" + name;
}

// The help, around the sound cards' line, which the card table gives.
constexpr char kHelpBeforeCards[] =
    "Usage: bbsintro [--help | --version]\n"
    "\n"
    "A bulletin-board advertisement intro on a small virtual PC of its own. The program reads no\n"
    "command line; the virtual PC reads these machine settings from the environment:\n"
    "\n"
    "  INTRO_DISPLAY  window, fullscreen, headless                      default: window\n"
    "  INTRO_CPU      8086, 186, 286, 386, 486                          default: 486\n";
constexpr char kHelpAfterCards[] =
    "                 (none when the window cannot open an audio device)\n"
    "  INTRO_KEYS     keys typed at machine times, e.g. \"0.5:Enter 12:Space 12.2:Esc\":\n"
    "                 seconds since the machine started, then Up Down Left Right Enter Esc\n"
    "                 Space CtrlC CtrlBreak or one printable character    default: none\n"
    "  INTRO_RECORD   headless only: a folder for every frame as PNG and the sound as\n"
    "                 audio.wav, or a NAME.mp4, .mkv or .webm video file  default: off\n"
    "  INTRO_OVERLAY  off, or a folder's absolute path where an executable the user cannot\n"
    "                 write keeps its settings byte     default: off (a package: the user's\n"
    "                 $XDG_STATE_HOME/bbsintro, else ~/.local/state/bbsintro; on Windows\n"
    "                 always %LOCALAPPDATA%\\bbsintro)\n"
    "\n"
    "Keys: on the configuration screen the arrows choose, Enter confirms, Esc quits; during the\n"
    "scroller any key ends the intro. Alt+Enter or F11 toggles full screen; closing the window\n"
    "ends the program; Ctrl+Break (Ctrl+Pause) is the PC's break key, and so is Ctrl+C in the\n"
    "terminal in a window or while a video is recorded.\n";

// The run-time errors that the settings byte's open, read, write or close
// ends the program with: access denied, a short read or write, and the
// critical errors of a write-protected disk, an unknown unit or a drive not
// ready.
bool IsSettingsByteError(int code) {
  return code == 5 || code == 100 || code == 101 || (code >= 150 && code <= 152);
}

int RunMachine(const char* argv0);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::string argument = argv[1];
    if (argc == 2 && argument == "--help") {
      std::fputs(kHelpBeforeCards, stdout);
      std::printf("  INTRO_SOUND    %-50sdefault: %s\n", pc::SoundCardSettingNames().c_str(),
                  pc::FactsOf(pc::MachineConfig().sound).setting);
      std::fputs(kHelpAfterCards, stdout);
      return 0;
    }
    if (argc == 2 && argument == "--version") {
      std::printf("bbsintro %s (commit %s)\n", INTRO_VERSION, INTRO_COMMIT);
      return 0;
    }
    std::fprintf(stderr, "bbsintro: unknown argument %s (the intro takes none; see bbsintro --help)\n",
                 host::QuoteValue(argument).c_str());
    return 2;
  }
  int exit_code = RunMachine(argv[0]);
  host::CloseHost();
  return exit_code;
}

namespace {

int RunMachine(const char* argv0) {
  std::string error;
  auto settings = host::ReadSettings(Lookup, &error);
  if (!settings) {
    std::fprintf(stderr, "bbsintro: %s\n", error.c_str());
    return 2;
  }
  const bool headless = settings->display == host::Display::Headless;
  std::unique_ptr<host::Recording> recording;
  if (headless) {
    host::StartFailure failure;
    recording = host::OpenRecording(settings->record_dir, &failure);
    if (!recording) {
      std::fprintf(stderr, "bbsintro: %s\n", failure.message.c_str());
      return failure.exit_code;
    }
  }
  host::OwnImage own = host::FindOwnImage(argv0);
  if (!own.doubt.empty()) std::fprintf(stderr, "bbsintro: %s\n", own.doubt.c_str());

  pc::MachineConfig config;
  config.cpu = settings->cpu;
  config.sound = settings->sound;
  config.program_path = own.path;
  config.command_line = PromptLine(own.shown);

  // The card's output outlives the machine, which plays into it.
  std::unique_ptr<pc::SoundOutput> audio;
  std::unique_ptr<pc::Backend> display;
  if (!headless) {
    display = host::OpenDisplay(settings->display == host::Display::Fullscreen, argv0, &error);
    if (!display) {
      std::fprintf(stderr, "bbsintro: %s\n", error.c_str());
      return 1;
    }
    // No audio device means no sound card, never a failure.
    if (config.sound != pc::SoundCardModel::None) {
      audio = host::OpenAudio(*display, &error);
      if (!audio) {
        config.sound = pc::SoundCardModel::None;
        std::fprintf(stderr, "bbsintro: the intro runs silently: %s\n", error.c_str());
      }
    }
  }

  pc::Machine machine(config, recording ? recording->backend() : *display);
  std::string overlay_failure = host::ConnectOwnImage(own, settings->overlay_dir, machine.disk);
  if (!overlay_failure.empty()) std::fprintf(stderr, "bbsintro: %s\n", overlay_failure.c_str());
  machine.sound.Connect(recording ? recording->sound() : audio.get());
  for (const auto& typed : settings->keys) machine.ScheduleKey(typed.at_ns, typed.key);

  int exit_code;
  try {
    exit_code = machine.Run(DemoMain);
    if (recording) recording->FinishPictures(machine);
  } catch (const std::exception& e) {
    host::ShowProgramEnd(1, {}, e.what());
    return 1;
  }
  // The program's own error line says only its number; the machine says
  // which file it could not open or write, and where the speed could go.
  if (machine.runtime.ended_by_error() && IsSettingsByteError(exit_code) &&
      !machine.disk.last_failure().empty())
    std::fprintf(stderr, "bbsintro: %s%s\n", machine.disk.last_failure().c_str(),
                 own.certain && settings->overlay_dir.empty()
                     ? "; INTRO_OVERLAY=DIR keeps the mixing speed in a folder DIR of yours instead"
                     : "");
  if (exit_code == pc::Machine::kNoMoreKeys) {
    std::fprintf(stderr,
                 "bbsintro: the program waits for a key and INTRO_KEYS types no more: the machine stops\n");
    host::ShowProgramEnd(3, {}, "");
    return 3;
  }
  if (recording) {
    std::string failure = recording->FinishSound();
    if (!failure.empty()) {
      std::fprintf(stderr, "bbsintro: %s\n", failure.c_str());
      host::ShowProgramEnd(1, {}, "");
      return 1;
    }
  }
  // Stale bytes are the program's fault to see headless; in a window the
  // device's own timing makes a few normal.
  if (headless && machine.sound.stale_bytes() != 0)
    std::fprintf(stderr, "bbsintro: %s\n", machine.sound.Report().c_str());
  // A recording without sound says why, when the program chose a card the machine lacks.
  if (!settings->record_dir.empty() && !machine.sound.ChoiceReport().empty())
    std::fprintf(stderr, "bbsintro: %s\n", machine.sound.ChoiceReport().c_str());
  // What a DOS screen would still show once the window has gone, as text.
  std::vector<std::string> text_lines;
  if (machine.vga.text_mode()) {
    for (const std::string& line : machine.TextScreenLines()) text_lines.push_back(host::Cp437ToUtf8(line));
  }
  host::ShowProgramEnd(exit_code, text_lines, "");
  return exit_code;
}

}  // namespace
