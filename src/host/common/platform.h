// What each build of the intro gives the one main (src/host/main.cpp): the
// program's own file, the display or recording the machine runs on, the
// sound device, and the way the end of the program is shown. Each build
// defines every call once: the Linux desktop in src/host/desktop_platform.cpp
// (with sdl/, headless/ and video/) and src/host/own_image.cpp, Windows in
// win32/platform.cpp and win32/own_image.cpp, the web page in
// web/platform.cpp.
// The main calls them in this order, all on the program's thread:
//   1. OpenRecording, for a headless run only, before anything else is made;
//   2. FindOwnImage;
//   3. OpenDisplay and then OpenAudio, for a run in a window only;
//   4. ConnectOwnImage, once the machine is made, before the program starts;
//   5. ShowProgramEnd, once, when the program has ended (or the machine failed);
//   6. CloseHost, last, whichever way the run went.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pc/disk.h"
#include "pc/machine.h"
#include "pc/soundcard.h"

namespace host {

// Why a run cannot start: the line to show, and the exit code (2 when a
// setting's value is refused, 1 when the host fails).
struct StartFailure {
  std::string message;
  int exit_code = 1;
};

// A headless run's outputs: the backend on the virtual clock, and where the
// card's sound goes.
class Recording {
 public:
  virtual ~Recording() = default;
  virtual pc::Backend& backend() = 0;
  // Where the card plays; nullptr for nowhere.
  virtual pc::SoundOutput* sound() = 0;
  // Called right after the program ends: ends what the pictures go into.
  // Throws std::runtime_error naming the file when it cannot be written.
  virtual void FinishPictures(pc::Machine&) {}
  // Called after the machine's reports: "" or why the sound's file could not
  // be written.
  virtual std::string FinishSound() { return ""; }
};

// `record` (INTRO_RECORD): a folder for the frames and the sound, a video
// file, or empty for no recording. nullptr and `failure` when it cannot be
// recorded into.
std::unique_ptr<Recording> OpenRecording(const std::string& record, StartFailure* failure);

struct OwnImage {
  std::string path;      // the name the program is given for its own file
  std::string shown;     // the name the DOS prompt shows, as one types it
  bool certain = false;  // path is the running image's file and carries its block
  pc::FileId id;         // the file, when certain
  std::string doubt;     // when not certain: why, in one line
};

// The executable's own file for the machine's disk, from `argv0`, the name
// the program was started by.
OwnImage FindOwnImage(const char* argv0);

// The window (full screen with `fullscreen`) or the page. nullptr and a
// one-line `error` when there is none; `argv0` completes the message that
// says how to run without a display.
std::unique_ptr<pc::Backend> OpenDisplay(bool fullscreen, const char* argv0, std::string* error);

// The host's sound device beside `display`, as the sound card's output.
// nullptr and `error` when none opens: the machine then has no card.
std::unique_ptr<pc::SoundOutput> OpenAudio(pc::Backend& display, std::string* error);

// Sets up the machine's disk for the program's own file (which files may be
// written, where an executable the user cannot write keeps its settings
// byte, who hears of its commits). Returns a line to show when the overlay
// folder `overlay_dir` cannot be used.
std::string ConnectOwnImage(const OwnImage& own, const std::string& overlay_dir, pc::Disk& disk);

// How the program ended: its exit code, the lines of the text screen (UTF-8)
// when it ended in text mode, and, when the machine failed, why.
void ShowProgramEnd(int exit_code, const std::vector<std::string>& text_lines, const std::string& failure);

// Lets go of the host's libraries, last thing before the process ends.
void CloseHost();

}  // namespace host
