// bbsintro on a web page: the page has put the executable's image on the
// virtual disk (its settings byte as the last visit left it) and passes its
// path as argv[0]; the intro runs on the machine as it does in a window, and
// its end goes back to the page.
#include <exception>
#include <string>

#include "driver/demo.h"
#include "host/cp437.h"
#include "host/web/audio.h"
#include "host/web/backend.h"
#include "host/web/host_calls.h"
#include "pc/machine.h"

int main(int /*argc*/, char** argv) {
  pc::MachineConfig config;
  config.program_path = argv[0];
  // The prompt DOS showed when it started the program, as on the desktop.
  config.command_line = "C:\\INTRO>BBSINTRO";

  host::PageAudio audio;  // outlives the machine, which plays into it
  host::PageBackend backend(config.program_path, audio);
  pc::Machine machine(config, backend);
  machine.sound.Connect(&audio);

  int exit_code = 1;
  std::string error;
  try {
    exit_code = machine.Run(DemoMain);
  } catch (const std::exception& e) {
    error = e.what();
  }
  backend.WatchSettingsByte();
  std::string text;
  if (error.empty() && machine.vga.text_mode()) {
    for (const std::string& line : machine.TextScreenLines()) text += host::Cp437ToUtf8(line) + "\n";
  }
  web_program_end(exit_code, text.c_str(), error.c_str());
  return exit_code;
}
