// modwrite MODULE.amf OUT.mod [--all]: writes a module of the kit as a
// ProTracker module (M.K. for four channels, 6CHN for six, and so on), so
// that the song opens in any tracker (lib/tracker/from_amf.h). Everything that
// does not carry over exactly is listed on the standard error; what differs
// alike at many places of the patterns is one line with its count and its
// first place, unless --all asks for every place.
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "lib/tracker/files.h"
#include "lib/tracker/from_amf.h"
#include "lib/tracker/kit_session.h"

namespace {

// A difference at a place of the patterns ("pattern P, row R, channel C:
// effect Xh Yh is ..."): its kind, the words after the place and the effect.
struct Kind {
  std::string text;
  size_t count = 0;
  std::string first;
};

void ListDifferences(const char* module, const std::vector<std::string>& differences, bool all) {
  std::vector<std::string> order;
  std::map<std::string, Kind> kinds;
  for (const std::string& line : differences) {
    size_t colon = line.find(": ");
    if (all || line.rfind("pattern ", 0) != 0 || colon == std::string::npos) {
      std::cerr << module << ": " << line << "\n";
      continue;
    }
    std::string what = line.substr(colon + 2), place = line.substr(0, colon);
    if (what.rfind("effect ", 0) == 0) {
      size_t second = what.find("h ", what.find("h ") + 2);
      if (second != std::string::npos) {
        place += ", " + what.substr(0, second + 1);
        what = what.substr(second + 2);
      }
    }
    auto [at, added] = kinds.try_emplace(what, Kind{what, 0, place});
    if (added) order.push_back(what);
    ++at->second.count;
  }
  for (const std::string& what : order) {
    const Kind& kind = kinds[what];
    if (kind.count == 1)
      std::cerr << module << ": " << kind.first << ": " << kind.text << "\n";
    else
      std::cerr << module << ": " << kind.first << " and " << kind.count - 1 << " places more: " << kind.text
                << " (--all lists them)\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool all = argc == 4 && std::strcmp(argv[3], "--all") == 0;
  if (argc != 3 && !all) {
    std::cerr << "usage: modwrite MODULE.amf OUT.mod [--all]\n";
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
  ListDifferences(argv[1], exported.differences, all);
  try {
    protracker::WriteFile(argv[2], protracker::Write(exported.module));
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
