// textpack TEXT.txt OUT.bin: turns the readable scroll text into the bytes the
// scroller reads: the three roles joined by CR LF (495 bytes), the end mark
// FEh, then CR LF, four blanks, CR LF.
//
// The source holds one role a line between bars ("|...|"), so that leading and
// trailing blanks survive editors; lines starting with '#' and empty lines are
// comments. Every rule of the layout is checked, and a broken one fails the
// build with a message that names the file, the line and the rule.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Upper bound on the input, tested before any line is read.
constexpr size_t kMaxSourceBytes = 64 * 1024;
constexpr size_t kTextBytes = 495;
constexpr uint8_t kEndMark = 0xFE;
constexpr char kTrailer[] = "\r\n    \r\n";  // the 8 bytes after the end mark

// As a size_t maximum it can never equal a real blank count, so CheckRole tests for it first and
// skips the comparison.
constexpr size_t kAny = SIZE_MAX;  // a count the layout does not fix

struct Role {
  const char* name;
  size_t first, length;   // position in the text, counted from 0
  size_t leading, trailing;  // blanks at its start and end
  const char* separator;
  size_t separators;
};

// Each role starts two bytes after the previous one ends, leaving room for CR LF: 0 + 208 + 2 =
// 210, 210 + 235 + 2 = 447, and 447 + 48 = 495 = kTextBytes. Changing one length shifts every
// later position.
constexpr Role kRoles[3] = {
    {"the advertisement line", 0, 208, 2, 10, "  -  ", 7},
    {"the greetings line", 210, 235, kAny, kAny, " - ", 15},
    {"the signature line", 447, 48, 11, 13, nullptr, 0},
};

struct SourceLine {
  int number;
  std::string text;
};

// Anything outside this set is refused, including lower case, tabs and every byte above 7Fh, so
// kEndMark can't occur inside the text.
bool HasGlyph(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '.' || c == '!' ||
         c == '-' || c == '[' || c == ']';
}

// Counts without overlap, since the search resumes behind each match: " - - " holds " - " once,
// not twice. The part must not be empty, or the search would never advance.
size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++count;
  return count;
}

// A text of blanks alone counts in full here and in TrailingBlanks.
size_t LeadingBlanks(const std::string& text) {
  size_t n = text.find_first_not_of(' ');
  return n == std::string::npos ? text.size() : n;
}

size_t TrailingBlanks(const std::string& text) {
  size_t n = text.find_last_not_of(' ');
  return n == std::string::npos ? text.size() : text.size() - 1 - n;
}

class Checker {
 public:
  explicit Checker(std::string path) : path_(std::move(path)) {}
  bool Fail(int line, const std::string& message) {
    std::cerr << path_;
    if (line > 0) std::cerr << ":" << line;
    std::cerr << ": " << message << "\n";
    return false;
  }

  bool CheckRole(const Role& role, const SourceLine& line) {
    const std::string& t = line.text;
    // The bars are already stripped, so column 1 is the character right after the opening bar.
    for (size_t i = 0; i < t.size(); ++i)
      if (!HasGlyph(t[i])) {
        std::ostringstream m;
        m << role.name << ": column " << i + 1 << " holds '" << t[i]
          << "', which has no glyph (only capitals, digits, blanks and . ! - [ ] scroll)";
        return Fail(line.number, m.str());
      }
    if (t.size() != role.length) {
      std::ostringstream m;
      m << role.name << " is " << t.size() << " bytes long; it must be " << role.length
        << " (text positions " << role.first << ".." << role.first + role.length - 1 << ")";
      return Fail(line.number, m.str());
    }
    if (role.leading != kAny && LeadingBlanks(t) != role.leading) {
      std::ostringstream m;
      m << role.name << " starts with " << LeadingBlanks(t) << " blanks; it must start with "
        << role.leading;
      return Fail(line.number, m.str());
    }
    if (role.trailing != kAny && TrailingBlanks(t) != role.trailing) {
      std::ostringstream m;
      m << role.name << " ends with " << TrailingBlanks(t) << " blanks; it must end with "
        << role.trailing;
      return Fail(line.number, m.str());
    }
    if (role.separator && CountOf(t, role.separator) != role.separators) {
      std::ostringstream m;
      m << role.name << " has " << CountOf(t, role.separator) << " separators \"" << role.separator
        << "\"; it must have " << role.separators;
      return Fail(line.number, m.str());
    }
    return true;
  }

 private:
  std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: textpack TEXT.txt OUT.bin\n";
    return 2;
  }
  Checker check(argv[1]);
  std::ifstream source(argv[1], std::ios::binary);
  if (!source) return check.Fail(0, "cannot read the file"), 1;
  source.seekg(0, std::ios::end);
  // A tellg of -1 becomes a huge size_t and is refused as well.
  if (!source || static_cast<size_t>(source.tellg()) > kMaxSourceBytes)
    return check.Fail(0, "the file is larger than 64 KB; a scroll text is a few hundred bytes"), 1;
  source.seekg(0);

  std::vector<SourceLine> roles;
  std::string raw;
  // The number counts comments and empty lines too, so messages match the line an editor shows.
  for (int number = 1; std::getline(source, raw); ++number) {
    // Binary mode keeps the CR of a CR LF line end; left in place, it would hide the closing bar.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (raw.empty() || raw[0] == '#') continue;
    // The size test catches a lone "|", which is both first and last character and would make
    // size() - 2 wrap around.
    if (raw.size() < 2 || raw.front() != '|' || raw.back() != '|')
      return check.Fail(number, "a role line must begin and end with a bar '|'"), 1;
    if (roles.size() == 3) return check.Fail(number, "more than three role lines"), 1;
    roles.push_back({number, raw.substr(1, raw.size() - 2)});
  }
  if (roles.size() != 3)
    return check.Fail(0, "the text needs three role lines: advertisement, greetings, signature"), 1;

  // Roles are matched to kRoles by their order in the file alone.
  for (int i = 0; i < 3; ++i)
    if (!check.CheckRole(kRoles[i], roles[i])) return 1;
  const std::string& greetings = roles[1].text;
  // back() needs a non-empty string, which CheckRole has ensured by fixing the length at 235. This
  // also rules out trailing blanks, which kRoles leaves open.
  if (greetings.back() != '!')
    return check.Fail(roles[1].number, "the greetings must end with an exclamation mark"), 1;
  const std::string& signature = roles[2].text;
  size_t open = signature.find('['), close = signature.find(']');
  if (open == std::string::npos || close == std::string::npos || close < open)
    return check.Fail(roles[2].number, "the signature must carry a date in square brackets"), 1;

  std::string text = roles[0].text + "\r\n" + roles[1].text + "\r\n" + roles[2].text;
  // Catches a kRoles table whose lengths no longer add up: 208 + 2 + 235 + 2 + 48 = 495.
  if (text.size() != kTextBytes) return check.Fail(0, "the text is not 495 bytes long"), 1;
  std::set<char> used(text.begin(), text.end());
  // J is missing from this list, so a text without it passes, though HasGlyph accepts one.
  for (char c : std::string("ABCDEFGHIKLMNOPQRSTUVWXYZ0123456789.![]- "))
    if (!used.count(c)) {
      std::string m = "the text never uses '";
      m += c;
      m += "'; it shows every glyph but J, ? and +";
      return check.Fail(0, m), 1;
    }

  std::string block = text;
  block += static_cast<char>(kEndMark);
  // Appending stops at the terminating zero, so 8 bytes are added: 495 + 1 + 8 = 504 in all.
  block += kTrailer;
  // Binary mode keeps the CR LF pairs from being translated on Windows.
  std::ofstream out(argv[2], std::ios::binary);
  out.write(block.data(), std::streamsize(block.size()));
  // Closing flushes the buffer, so the test below sees late write errors as well as a failed open.
  out.close();
  if (!out) {
    std::cerr << argv[2] << ": cannot write the file\n";
    return 1;
  }
  return 0;
}
