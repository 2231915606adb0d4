// bbsintro: sets up the virtual PC from the machine settings, starts the
// intro on it as DOS would, and prints the text screen when it ends there.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "driver/demo.h"
#include "host/build_identity.h"
#include "host/cp437.h"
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

constexpr char kHelp[] =
    "Usage: bbsintro [--help | --version]\n"
    "\n"
    "A bulletin-board advertisement intro on a small virtual PC of its own. The program reads no\n"
    "command line; the virtual PC reads these machine settings from the environment:\n"
    "\n"
    "  INTRO_DISPLAY  window, fullscreen, headless                      default: window\n"
    "  INTRO_CPU      8086, 186, 286, 386, 486                          default: 486\n"
    "  INTRO_SOUND    none, sb, sbpro, sb16, pas, pasplus, pas16, aria  default: sb16\n"
    "                 (none when the window cannot open an audio device)\n"
    "  INTRO_KEYS     keys typed at machine times, e.g. \"0.5:Enter 12:Space 12.2:Esc\":\n"
    "                 seconds since the machine started, then Up Down Left Right Enter Esc\n"
    "                 Space CtrlC CtrlBreak or one printable character    default: none\n"
    "  INTRO_RECORD   headless only: a folder for every frame as PNG and the sound as\n"
    "                 audio.wav, or a NAME.mp4, .mkv or .webm video file  default: off\n"
    "  INTRO_OVERLAY  off, or a folder's absolute path where an executable the user cannot\n"
    "                 write keeps its settings byte     default: off (a package: the user's\n"
    "                 $XDG_STATE_HOME/bbsintro, else ~/.local/state/bbsintro)\n"
    "\n"
    "Keys: on the configuration screen the arrows choose, Enter confirms, Esc quits; during the\n"
    "scroller any key ends the intro. Alt+Enter or F11 toggles full screen; closing the window\n"
    "ends the program; Ctrl+Break (Ctrl+Pause) is the PC's break key, and so is Ctrl+C in the\n"
    "terminal in a window or while a video is recorded.\n";

// Opens the audio device with the libraries' own complaints (ALSA's lines
// when there is no sound card) kept off the terminal: what matters is said
// in one line instead.
std::unique_ptr<pc::SoundOutput> OpenAudioQuietly(std::string* error) {
  fflush(stderr);
  int saved = dup(STDERR_FILENO);
  int null = open("/dev/null", O_WRONLY);
  if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
  auto audio = host::OpenSdlAudio(error);
  if (saved >= 0) {
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
  if (null >= 0) close(null);
  return audio;
}

int RunMachine(char** argv);

// A word as a shell reads it back: as it is when it holds only safe
// characters, else in single quotes.
std::string ShellWord(const std::string& word) {
  if (!word.empty() &&
      word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./+-=") ==
          std::string::npos)
    return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The run-time errors that the settings byte's open, read, write or close
// ends the program with: access denied, a short read or write, and the
// critical errors of a write-protected disk, an unknown unit or a drive not
// ready.
bool IsSettingsByteError(int code) {
  return code == 5 || code == 100 || code == 101 || (code >= 150 && code <= 152);
}

// Signals wait in the threads that libraries start (the encoder's, the audio
// device's), which inherit this mask, so that an interrupt or a SIGTERM
// always reaches the machine's own thread, which holds it while the settings
// byte is committed. The machine's thread takes them again at the end.
class SignalsForLibraryThreads {
 public:
  SignalsForLibraryThreads() {
    sigset_t held = pc::HeldSignals();
    pthread_sigmask(SIG_BLOCK, &held, &saved_);
  }
  ~SignalsForLibraryThreads() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsForLibraryThreads(const SignalsForLibraryThreads&) = delete;
  SignalsForLibraryThreads& operator=(const SignalsForLibraryThreads&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::string argument = argv[1];
    if (argc == 2 && argument == "--help") {
      std::fputs(kHelp, stdout);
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
  int exit_code = RunMachine(argv);
  host::QuitSdl();
  return exit_code;
}

namespace {

int RunMachine(char** argv) {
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
      std::fprintf(stderr, "bbsintro: INTRO_RECORD: %s %s\n", host::QuoteValue(settings->record_dir).c_str(),
                   failure.c_str());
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
  auto library_threads = std::make_unique<SignalsForLibraryThreads>();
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
    try {
      backend = std::make_unique<host::HeadlessBackend>(settings->record_dir);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bbsintro: %s\n", e.what());
      return 1;
    }
    auto wav = host::CreateWavRecorder(settings->record_dir);
    wav_recorder = wav.get();
    audio = std::move(wav);
  } else {
    backend = host::CreateWindowBackend(settings->display == host::Display::Fullscreen, &error);
    if (!backend && error == host::kNoDisplay) error += " " + ShellWord(argv[0]);
    if (!backend) {
      std::fprintf(stderr, "bbsintro: %s\n", error.c_str());
      return 1;
    }
    // No audio device means no sound card, never a failure.
    if (config.sound != pc::SoundCardModel::None) {
      audio = OpenAudioQuietly(&error);
      if (!audio) {
        config.sound = pc::SoundCardModel::None;
        std::fprintf(stderr, "bbsintro: the intro runs silently: %s\n", error.c_str());
      }
    }
  }
  library_threads.reset();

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
    return 3;
  }
  if (wav_recorder) {
    std::string failure = wav_recorder->Finish();
    if (!failure.empty()) {
      std::fprintf(stderr, "bbsintro: %s\n", failure.c_str());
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
  if (machine.vga.text_mode()) {
    for (const std::string& line : machine.TextScreenLines())
      std::printf("%s\n", host::Cp437ToUtf8(line).c_str());
  }
  return exit_code;
}

}  // namespace
