// modwrite MODULE.amf OUT.mod: writes a module of the kit as a ProTracker
// module (M.K. for four channels, 6CHN for six, and so on), so that the song
// opens in any tracker (protracker/from_amf.h). Everything that does not
// carry over exactly is listed on the standard error.
#include <iostream>

#include "protracker/files.h"
#include "protracker/from_amf.h"
#include "protracker/kit_session.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: modwrite MODULE.amf OUT.mod\n";
    return 2;
  }
  protracker::KitSession session;
  ModuleRecord* amf = LoadModule(argv[1], 0);
  if (!amf) {
    std::cerr << argv[1] << ": " << (ModuleError == -3 ? "is no module of the kit" : "cannot be read")
              << "\n";
    return 1;
  }
  protracker::Export exported = protracker::FromAmf(*amf);
  FreeModule(amf);
  for (const std::string& line : exported.differences) std::cerr << argv[1] << ": " << line << "\n";
  try {
    protracker::WriteFile(argv[2], protracker::Write(exported.module));
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
