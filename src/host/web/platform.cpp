// The web page's platform for the one main (host/common/platform.h): the
// page has put the executable's image on the virtual disk (its settings byte
// as the last visit left it) and passes its path as argv[0]; the machine
// runs on the page's backend and audio, each commit of the settings byte
// goes to the page at once, and the program's end goes back to the page.
#include "host/common/platform.h"

#include <cstdio>
#include <memory>
#include <string>

#include "host/web/audio.h"
#include "host/web/backend.h"
#include "host/web/host_calls.h"

namespace host {
namespace {

// Hands the last byte of the file `written` to the page, which keeps it for
// the next visit.
void KeepSettingsByte(const std::string& written) {
  FILE* file = std::fopen(written.c_str(), "rb");
  if (!file) return;
  int value = std::fseek(file, -1, SEEK_END) == 0 ? std::fgetc(file) : EOF;
  std::fclose(file);
  if (value != EOF) web_settings_byte(value);
}

}  // namespace

std::unique_ptr<Recording> OpenRecording(const std::string&, StartFailure* failure) {
  *failure = {"a page runs in its window only: INTRO_DISPLAY=headless is for the desktop", 2};
  return nullptr;
}

OwnImage FindOwnImage(const char* argv0) {
  OwnImage own;
  own.path = own.shown = argv0;
  return own;
}

std::unique_ptr<pc::Backend> OpenDisplay(bool, const char*, std::string*) {
  return std::make_unique<PageBackend>();
}

std::unique_ptr<pc::SoundOutput> OpenAudio(pc::Backend& display, std::string*) {
  auto audio = std::make_unique<PageAudio>();
  static_cast<PageBackend&>(display).Attach(*audio);  // the page's display is a PageBackend
  return audio;
}

// The page's disk holds only the program's file, which the program may write.
std::string ConnectOwnImage(const OwnImage& own, const std::string&, pc::Disk& disk) {
  disk.committed = [program = own.path](const std::string& path, const std::string& written) {
    if (path == program) KeepSettingsByte(written);
  };
  return "";
}

void ShowProgramEnd(int exit_code, const std::vector<std::string>& text_lines, const std::string& failure) {
  std::string text;
  if (failure.empty()) {
    for (const std::string& line : text_lines) text += line + "\n";
  }
  web_program_end(exit_code, text.c_str(), failure.c_str());
}

void CloseHost() {}

}  // namespace host
