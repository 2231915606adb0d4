// The scroll text's rules: comments, bars, upper case, the font's glyphs,
// the scroller's length and, for our own text, its role layout.
#include "textpack/scroll_text.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <utility>

namespace scrolltext {

namespace {

// The scroller counts its place in 16 bits; 16 KB of text scroll for over half
// an hour before they start again.
constexpr size_t kMaxTextBytes = 16384;
// The three role lines and the two CR LF pairs that join them: 208 + 2 + 235 + 2 + 48.
constexpr size_t kTextBytes = 495;
// No text byte can equal this mark: ToScrollBytes lets through nothing from 80h up, and the line
// joins are CR LF.
constexpr uint8_t kEndMark = 0xFE;
constexpr char kTrailer[] = "\r\n    \r\n";  // the 8 bytes after the end mark

constexpr size_t kAny = SIZE_MAX;  // a count the layout does not fix

struct Role {
  const char* name;
  size_t first, length;      // position in the text, counted from 0
  size_t leading, trailing;  // blanks at its start and end
  const char* separator;
  size_t separators;
};

// Each line starts two bytes past the end of the one before, to leave room for CR LF: 0 + 208 + 2
// = 210 and 210 + 235 + 2 = 447. A changed length therefore moves every later `first`, and
// kTextBytes with it.
constexpr Role kRoles[3] = {
    {"the advertisement line", 0, 208, 2, 10, "  -  ", 7},
    {"the greetings line", 210, 235, kAny, kAny, " - ", 15},
    {"the signature line", 447, 48, 11, 13, nullptr, 0},
};

struct SourceLine {
  int number;
  std::string text;
};

// The characters our own text is written in: every glyph of our font but J, ?
// and +.
bool HasOwnGlyph(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '.' || c == '!' || c == '-' ||
         c == '[' || c == ']';
}

// Counts matches that do not overlap, since the search resumes after each one: " - - " holds " - "
// once, the middle blank being used up. `part` must not be empty, or the search would not advance.
size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// A text of nothing but blanks counts in full here and in TrailingBlanks alike.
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
  Checker(std::string path, std::ostream& errors) : path_(std::move(path)), errors_(errors) {}
  bool Fail(int line, const std::string& message) {
    errors_ << path_;
    if (line > 0) errors_ << ":" << line;
    errors_ << ": " << message << "\n";
    return false;
  }

  bool CheckRole(const Role& role, const SourceLine& line) {
    const std::string& t = line.text;
    // The characters come first: once they pass, each is a single byte, so the length and the
    // blanks below count bytes and columns alike. Columns count from 1 after the opening bar,
    // which Pack has removed.
    for (size_t i = 0; i < t.size(); ++i)
      if (!HasOwnGlyph(t[i])) {
        std::ostringstream m;
        m << role.name << ": column " << i + 1 << " holds '" << t[i]
          << "', which has no glyph (only capitals, digits, blanks and . ! - [ ] scroll)";
        return Fail(line.number, m.str());
      }
    if (t.size() != role.length) {
      std::ostringstream m;
      m << role.name << " is " << t.size() << " bytes long; it must be " << role.length << " (text positions "
        << role.first << ".." << role.first + role.length - 1 << ")";
      return Fail(line.number, m.str());
    }
    if (role.leading != kAny && LeadingBlanks(t) != role.leading) {
      std::ostringstream m;
      m << role.name << " starts with " << LeadingBlanks(t) << " blanks; it must start with " << role.leading;
      return Fail(line.number, m.str());
    }
    if (role.trailing != kAny && TrailingBlanks(t) != role.trailing) {
      std::ostringstream m;
      m << role.name << " ends with " << TrailingBlanks(t) << " blanks; it must end with " << role.trailing;
      return Fail(line.number, m.str());
    }
    // A null separator, as the signature has, skips the count.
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
  std::ostream& errors_;
};

std::string Shown(long c) {
  std::ostringstream out;
  if (c >= 0x21 && c <= 0x7E)
    out << "'" << char(c) << "'";
  else if (c == ' ')
    out << "a blank";
  else if (c == '\t')
    out << "a tab";
  else
    out << "U+" << std::hex << std::uppercase << (c < 0x1000 ? "0" : "") << (c < 0x100 ? "0" : "") << c;
  return out.str();
}

// The blank would not show in the list, so it is left out of the run and named in words at the
// end.
std::string GlyphList(const std::vector<uint8_t>& glyphs) {
  std::string list;
  for (uint8_t g : glyphs)
    if (g != ' ') list += char(g);
  return list + " and the blank";
}

// A character the font lacks, where the text first uses it.
struct Missing {
  // The code point after upper-casing, so that a small letter and its capital count as one missing
  // character.
  long code;
  int line, column;
};

// One source line to scroll bytes; characters without a glyph are noted in
// `missing` (each once), so that one message can list them all.
bool ToScrollBytes(Checker& check, const SourceLine& line, const std::vector<uint8_t>& glyphs,
                   std::string& out, std::vector<Missing>& missing) {
  // DecodeUtf8 moves `at` past each character while `column` counts characters, so a column stays
  // right after a character of several bytes.
  size_t at = 0;
  for (int column = 1; at < line.text.size(); ++column) {
    long c = DecodeUtf8(line.text, at);
    if (c < 0) return check.Fail(line.number, "column " + std::to_string(column) + ": not UTF-8");
    // Folds a to z alone; an accented small letter stays as it is.
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    // The test against 80h must come before the cast to a byte: U+0141 would otherwise be cut to
    // 41h and pass for an 'A'.
    bool known = c < 0x80 && std::find(glyphs.begin(), glyphs.end(), uint8_t(c)) != glyphs.end();
    if (!known) {
      if (std::none_of(missing.begin(), missing.end(), [c](const Missing& m) { return m.code == c; }))
        missing.push_back({c, line.number, column});
      // A missing character does not make the function return false; the caller has to look at
      // `missing` once all lines are through.
      continue;
    }
    out += char(c);
  }
  return true;
}

// Every character without a glyph, and what to do about it: the font draws
// the characters scroll/font.chars lists, or our own without one.
std::string MissingMessage(const std::vector<Missing>& missing, const std::vector<uint8_t>& glyphs,
                           const std::string& characters) {
  std::ostringstream m;
  m << "the scroll font has no glyph for ";
  for (size_t i = 0; i < missing.size(); ++i) {
    if (i > 0) m << (i + 1 == missing.size() ? " and " : ", ");
    m << Shown(missing[i].code) << " (line " << missing[i].line << ", column " << missing[i].column << ")";
  }
  if (characters.empty())
    m << "; without scroll/font.chars the font draws only our own characters, " << GlyphList(glyphs)
      << ": list your font's characters in scroll/font.chars (a scroll/font.ttf or font.otf draws them)";
  else
    m << "; " << characters << " lists " << GlyphList(glyphs)
      << ": add them there, with a font that has them, or take them out of the text";
  return m.str();
}

bool CheckOwnLayout(Checker& check, const std::vector<SourceLine>& roles) {
  // The count is checked before any indexing, and CheckRole then fixes the greetings at 235 bytes,
  // so back() below has a character to read.
  if (roles.size() != 3)
    return check.Fail(0, "the text needs three role lines: advertisement, greetings, signature");
  for (int i = 0; i < 3; ++i)
    if (!check.CheckRole(kRoles[i], roles[size_t(i)])) return false;
  const std::string& greetings = roles[1].text;
  if (greetings.back() != '!')
    return check.Fail(roles[1].number, "the greetings must end with an exclamation mark");
  const std::string& signature = roles[2].text;
  // Checks the brackets and their order, not what stands between them.
  size_t open = signature.find('['), close = signature.find(']');
  if (open == std::string::npos || close == std::string::npos || close < open)
    return check.Fail(roles[2].number, "the signature must carry a date in square brackets");
  std::string text = roles[0].text + "\r\n" + roles[1].text + "\r\n" + roles[2].text;
  if (text.size() != kTextBytes) return check.Fail(0, "the text is not 495 bytes long");
  std::set<char> used(text.begin(), text.end());
  for (char c : std::string("ABCDEFGHIKLMNOPQRSTUVWXYZ0123456789.![]- "))
    if (!used.count(c)) {
      std::string m = "the text never uses '";
      m += c;
      m += "'; it shows every glyph but J, ? and +";
      return check.Fail(0, m);
    }
  return true;
}

}  // namespace

// Decodes the character at `at`, which must lie inside the text, and moves `at` past it. On
// malformed input it returns -1 and leaves `at` alone, so a caller has to stop there.
long DecodeUtf8(const std::string& text, size_t& at) {
  // The least code point each length may carry; a smaller one is an overlong form.
  static constexpr long kLeast[4] = {0, 0x80, 0x800, 0x10000};
  unsigned char b = static_cast<unsigned char>(text[at]);
  // The lead byte's high bits give the number of bytes to follow: 110 one, 1110 two, 11110 three.
  // A stray continuation byte or F8h and above gives -1.
  int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
  // For a sequence of several bytes this catches one cut off by the end of the text; the added 1
  // lets a single byte in the last place through.
  if (extra < 0 || at + extra >= text.size() + (extra == 0)) return -1;
  // The mask keeps the lead byte's payload, five, four or three bits. E2 82 AC starts as 2,
  // becomes 82h and ends as 20ACh.
  long c = extra == 0 ? b : b & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    unsigned char next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return -1;
    c = c << 6 | (next & 0x3F);
  }
  if (c < kLeast[extra] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return -1;
  at += size_t(extra) + 1;
  return c;
}

// Filters the source into lines, checks the layout if the text is our own, converts the lines and
// joins them with CR LF. `block` is written after every check has passed, so a failure leaves it
// as it was.
bool Pack(const std::string& path, const std::string& source, const std::vector<uint8_t>& glyphs,
          const std::string& characters, bool own, std::ostream& errors, std::string& block) {
  Checker check(path, errors);
  std::istringstream in(source);
  // Comments and empty lines go; bars keep blanks; other lines lose trailing blanks.
  std::vector<SourceLine> lines;
  std::string raw;
  for (int number = 1; std::getline(in, raw); ++number) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // Has to go before the test for '#', or a comment on the first line would be taken for text.
    if (number == 1 && raw.rfind("\xEF\xBB\xBF", 0) == 0) raw.erase(0, 3);  // a byte order mark
    if (raw.empty() || raw[0] == '#') continue;
    // The length test keeps a lone '|' from serving as both bars. "||" gives an empty line, which
    // adds a line break once some text stands before it.
    if (raw.size() >= 2 && raw.front() == '|' && raw.back() == '|') {
      lines.push_back({number, raw.substr(1, raw.size() - 2)});
      continue;
    }
    // Comes before the trimming, so in our own text even a line of blanks without bars is an
    // error.
    if (own) return check.Fail(number, "a role line must begin and end with a bar '|'");
    size_t end = raw.find_last_not_of(" \t");
    if (end == std::string::npos) continue;
    lines.push_back({number, raw.substr(0, end + 1)});
  }
  if (own && !CheckOwnLayout(check, lines)) return false;

  std::string text;
  std::vector<Missing> missing;
  for (const SourceLine& line : lines) {
    if (!text.empty()) text += "\r\n";
    if (!ToScrollBytes(check, line, glyphs, text, missing)) return false;
  }
  // Reported ahead of the empty text, because a text made up of missing characters also comes out
  // empty and the glyphs are the real cause.
  if (!missing.empty()) return check.Fail(0, MissingMessage(missing, glyphs, characters));
  if (text.empty()) return check.Fail(0, "holds no text to scroll (only comments and empty lines)");
  if (text.size() > kMaxTextBytes) {
    return check.Fail(0, "the text is " + std::to_string(text.size()) +
                             " bytes long with its line breaks (CR LF); the scroller takes at most 16,384");
  }
  // The limit above covers the text alone; the mark and trailer add 9 bytes, which makes our own
  // block 504 long.
  block = text;
  block += static_cast<char>(kEndMark);
  block += kTrailer;
  return true;
}

}  // namespace scrolltext
