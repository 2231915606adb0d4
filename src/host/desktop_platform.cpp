// The Linux desktop's platform for the one main (host/common/platform.h): a
// headless run on the virtual clock recording into a folder (headless/) or a
// video file (video/), or a window with the host's sound device (sdl/); the
// running image's own file (own_image.cpp); the text screen printed on
// standard output when the program ends.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "host/common/platform.h"
#include "host/headless/headless.h"
#include "host/headless/wav.h"
#include "host/sdl/audio.h"
#include "host/sdl/window.h"
#include "host/settings.h"
#include "host/video/video_recorder.h"

namespace host {
namespace {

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

// Frames as PNG files and the card's output as audio.wav in a folder, or
// nothing kept at all.
class FolderRecording final : public Recording {
 public:
  explicit FolderRecording(const std::string& folder) : sound_(CreateWavRecorder(folder)), backend_(folder) {}
  pc::Backend& backend() override { return backend_; }
  pc::SoundOutput* sound() override { return sound_.get(); }
  std::string FinishSound() override { return sound_ ? sound_->Finish() : ""; }

 private:
  std::unique_ptr<WavRecorder> sound_;  // outlives the backend, as the card's output does
  HeadlessBackend backend_;
};

// Picture and sound in one video file.
class VideoRecording final : public Recording {
 public:
  explicit VideoRecording(std::unique_ptr<VideoFile> file) : recorder_(std::move(file)) {}
  pc::Backend& backend() override { return recorder_; }
  pc::SoundOutput* sound() override { return &recorder_; }
  void FinishPictures(pc::Machine& machine) override {
    machine.sound.Connect(nullptr);
    recorder_.Finish();
  }

 private:
  VideoRecorder recorder_;
};

}  // namespace

std::unique_ptr<Recording> OpenRecording(const std::string& record, StartFailure* failure) {
  SignalsForLibraryThreads library_threads;
  if (VideoFile::IsVideoPath(record)) {
    std::string error;
    auto file = VideoFile::Create(record, &error);
    if (!file) {
      *failure = {error, 1};
      return nullptr;
    }
    return std::make_unique<VideoRecording>(std::move(file));
  }
  if (!record.empty()) {
    std::string refusal = MakeRecordFolder(record);
    if (!refusal.empty()) {
      *failure = {"INTRO_RECORD: " + QuoteValue(record) + " " + refusal, 2};
      return nullptr;
    }
  }
  try {
    return std::make_unique<FolderRecording>(record);
  } catch (const std::exception& e) {
    *failure = {e.what(), 1};
    return nullptr;
  }
}

std::unique_ptr<pc::Backend> OpenDisplay(bool fullscreen, const char* argv0, std::string* error) {
  SignalsForLibraryThreads library_threads;
  auto backend = CreateWindowBackend(fullscreen, error);
  if (!backend && *error == kNoDisplay) *error += " " + ShellWord(argv0);
  return backend;
}

// The libraries' own complaints (ALSA's lines when there is no sound card)
// are kept off the terminal: what matters is said in one line instead.
std::unique_ptr<pc::SoundOutput> OpenAudio(pc::Backend&, std::string* error) {
  SignalsForLibraryThreads library_threads;
  std::fflush(stderr);
  int saved = dup(STDERR_FILENO);
  int null = open("/dev/null", O_WRONLY);
  if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
  auto audio = OpenSdlAudio(error);
  if (saved >= 0) {
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
  if (null >= 0) close(null);
  return audio;
}

void ShowProgramEnd(int, const std::vector<std::string>& text_lines, const std::string& failure) {
  if (!failure.empty()) std::fprintf(stderr, "bbsintro: %s\n", failure.c_str());
  for (const std::string& line : text_lines) std::printf("%s\n", line.c_str());
}

void CloseHost() { QuitSdl(); }

}  // namespace host
