// What a conversion into the kit's format changed, in one form for every
// tracker format: each loss or approximation names its place (position,
// pattern, row and channel, or the sample), and a summary counts them by
// kind at the end.
#pragma once

#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace protracker {

struct Place {
  int position, pattern, row, channel;
  std::string Text() const {
    std::ostringstream out;
    out << "position " << position << " (pattern " << pattern << "), row " << row;
    if (channel >= 0) out << ", channel " << channel + 1;
    return out.str();
  }
};

class Report {
 public:
  // `kind` names the effect or property (the summary counts by it); `what`
  // says what happens instead. A place and kind told once are not told again.
  void Lose(const std::string& place, const std::string& kind, const std::string& what) {
    Add(losses, lost, place, kind, what);
  }
  void Lose(const Place& p, const std::string& kind, const std::string& what) { Lose(p.Text(), kind, what); }
  void Approximate(const std::string& place, const std::string& kind, const std::string& what) {
    Add(approximations, approximated, place, kind, what);
  }
  void Approximate(const Place& p, const std::string& kind, const std::string& what) {
    Approximate(p.Text(), kind, what);
  }

  // Every line after the file's name, then the summary.
  void Print(std::ostream& out, const std::string& path) const {
    for (const std::string& line : approximations) out << path << ": approximated: " << line << "\n";
    for (const std::string& line : losses) out << path << ": not carried: " << line << "\n";
    out << path << ": " << Summary() << "\n";
  }

  std::string Summary() const {
    std::ostringstream out;
    auto list = [&out](const std::map<std::string, int>& counts) {
      const char* sep = "";
      for (const auto& [kind, n] : counts) {
        out << sep << kind << " x" << n;
        sep = ", ";
      }
    };
    out << losses.size() << " not carried";
    if (!lost.empty()) {
      out << " (";
      list(lost);
      out << ")";
    }
    out << ", " << approximations.size() << " approximated";
    if (!approximated.empty()) {
      out << " (";
      list(approximated);
      out << ")";
    }
    return out.str();
  }

  std::vector<std::string> losses, approximations;  // "PLACE: KIND: WHAT", one each
  std::map<std::string, int> lost, approximated;    // kind -> places

 private:
  void Add(std::vector<std::string>& lines, std::map<std::string, int>& counts, const std::string& place,
           const std::string& kind, const std::string& what) {
    std::string line = place + ": " + kind + ": " + what;
    if (!told_.insert(line).second) return;
    lines.push_back(line);
    ++counts[kind];
  }
  std::set<std::string> told_;
};

}  // namespace protracker
