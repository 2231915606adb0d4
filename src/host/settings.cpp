/*
 * Turns environment values into one Settings, or into an error message and no settings at all.
 * ReadSettings takes the variables in turn and stops at the first bad one; a variable that is not
 * set leaves its default. Fixed lists of names go through Choose and key lists through ParseKeys,
 * and refused text is put into a message by way of QuoteValue. The display has to be read before
 * the recording folder, because recording is checked against it.
 */
#include "host/settings.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace host {
namespace {

template <typename T>
struct Choice {
  const char* name;
  T value;
};

// Compares exactly, case included, and gathers the names it passes, so the list is complete once
// no choice has matched. On failure `out` keeps what it held.
template <typename T, size_t N>
bool Choose(const char* setting, const char* text, const Choice<T> (&choices)[N], T* out,
            std::string* error) {
  std::string names;
  for (const auto& c : choices) {
    if (text == std::string(c.name)) {
      *out = c.value;
      return true;
    }
    names += names.empty() ? "" : ", ";
    names += c.name;
  }
  *error = std::string(setting) + ": unknown value " + QuoteValue(text) + "; it takes " + names;
  return false;
}

// Seconds in plain decimal notation ("12", "0.5", ".25"), none of strtod's
// exponents, hexadecimal, infinities or signs.
bool IsDecimal(const std::string& text) {
  // At least one digit and at most one point: "12." and ".25" pass, "." and an empty text do not.
  size_t digits = 0, points = 0;
  for (char c : text) {
    if (c == '.')
      ++points;
    else if (c >= '0' && c <= '9')
      ++digits;
    else
      return false;
  }
  return digits > 0 && points <= 1;
}

constexpr double kLongestRun = 86400;  // a day: later than any run gets

#ifdef _WIN32
// A folder's absolute path on Windows: a drive, its colon and a separator.
bool IsAbsoluteFolder(const char* path) {
  // Each test guards the next: a string shorter than three characters fails at its terminating
  // zero, before anything past it is read.
  return std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/');
}

// Every copy on Windows keeps its settings byte, when the user cannot write
// the executable, where Windows keeps a program's per-user state:
// %LOCALAPPDATA%\bbsintro.
std::string DefaultOverlay(const char* (*lookup)(const char*)) {
  const char* local = lookup("LOCALAPPDATA");
  return local && IsAbsoluteFolder(local) ? std::string(local) + "\\bbsintro" : "";
}
constexpr bool kPackaged = true;
#else
bool IsAbsoluteFolder(const char* path) { return path[0] == '/'; }

// Where an installed copy keeps its settings byte: $XDG_STATE_HOME/bbsintro,
// by default ~/.local/state/bbsintro.
std::string DefaultOverlay(const char* (*lookup)(const char*)) {
  const char* state = lookup("XDG_STATE_HOME");
  // A relative path counts as unset, and the next candidate is tried.
  if (state && IsAbsoluteFolder(state)) return std::string(state) + "/bbsintro";
  const char* home = lookup("HOME");
  if (home && IsAbsoluteFolder(home)) return std::string(home) + "/.local/state/bbsintro";
  return "";
}
#ifdef INTRO_PACKAGED
constexpr bool kPackaged = true;  // an installed package's copy
#else
constexpr bool kPackaged = false;
#endif
#endif

// The length of the UTF-8 sequence at `at` that encodes one printable
// character (none of C1's controls), or 0.
size_t PrintableSequence(const std::string& text, size_t at) {
  unsigned char lead = static_cast<unsigned char>(text[at]);
  if (lead >= 0x20 && lead < 0x7F) return 1;
  // A continuation byte, C0, C1 and F5 upward begin no valid sequence.
  size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  // The lead byte's payload: 5, 4 or 3 bits for lengths 2, 3 and 4. For C3 A9, 0xC3 & 0x1F is 3,
  // and 3 << 6 | 0x29 then gives 0xE9.
  uint32_t code = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    unsigned char next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3F);
  }
  // Indexed by length: a code below its entry was spelled with more bytes than it needs, as in E0
  // 80 80, which decodes to 0.
  static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code < 0xA0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return length;
}

}  // namespace

std::string QuoteValue(const std::string& value) {
  constexpr size_t kShown = 60;
  std::string quoted = "\"";
  size_t shown = 0, at = 0;
  // `shown` counts characters and `at` counts bytes, so the cut never falls inside a sequence; an
  // escape counts as one character, however wide it prints.
  for (; at < value.size() && shown < kShown; ++shown) {
    char c = value[at];
    size_t length = PrintableSequence(value, at);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (length > 0) {
      quoted.append(value, at, length);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", unsigned(static_cast<unsigned char>(c)));
      quoted += escape;
      // Only this byte is escaped; the one after it is tried afresh as a lead.
      length = 1;
    }
    at += length;
  }
  quoted += '"';
  if (at < value.size()) quoted += "...";
  return quoted;
}

std::optional<std::vector<TypedKey>> ParseKeys(const std::string& text, std::string* error) {
  std::vector<TypedKey> keys;
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    // The first colon divides the word, so "3::" asks for the key named ":".
    size_t colon = word.find(':');
    const char* usage =
        "; it takes SECONDS:KEY items separated by blanks, KEY one of Up Down Left Right Enter Esc Space "
        "CtrlC CtrlBreak or one printable character, e.g. \"0.5:Enter 12:Space\"";
    if (colon == std::string::npos || colon == 0 || colon + 1 == word.size()) {
      *error = "INTRO_KEYS: cannot read " + QuoteValue(word) + usage;
      return std::nullopt;
    }
    std::string seconds_text = word.substr(0, colon);
    // -1 marks text that is no decimal; IsDecimal lets no sign through, so no typed time can
    // collide with it.
    double seconds = IsDecimal(seconds_text) ? std::strtod(seconds_text.c_str(), nullptr) : -1;
    if (seconds < 0 || seconds > kLongestRun) {
      *error =
          "INTRO_KEYS: " + QuoteValue(seconds_text) + " is not a time in seconds from 0 to 86400" + usage;
      return std::nullopt;
    }
    auto key = pc::KeyByName(word.substr(colon + 1).c_str());
    if (!key) {
      *error = "INTRO_KEYS: unknown key " + QuoteValue(word.substr(colon + 1)) + usage;
      return std::nullopt;
    }
    // Rounded rather than cut, since a time like 12.2 has no exact binary form. The largest, 86400
    // s, is 8.64e13 ns and fits int64_t easily. Items stay in the order they were written,
    // unsorted.
    keys.push_back({int64_t(std::llround(seconds * 1e9)), *key});
  }
  return keys;
}

std::optional<Settings> ReadSettings(const char* (*lookup)(const char*), std::string* error) {
  Settings s;
  if (const char* v = lookup("INTRO_DISPLAY")) {
    static const Choice<Display> kDisplays[] = {
        {"window", Display::Window}, {"fullscreen", Display::Fullscreen}, {"headless", Display::Headless}};
    if (!Choose("INTRO_DISPLAY", v, kDisplays, &s.display, error)) return std::nullopt;
  }
  if (const char* v = lookup("INTRO_CPU")) {
    static const Choice<pc::CpuClass> kCpus[] = {{"8086", pc::CpuClass::i8086},
                                                 {"186", pc::CpuClass::i186},
                                                 {"286", pc::CpuClass::i286},
                                                 {"386", pc::CpuClass::i386},
                                                 {"486", pc::CpuClass::i486}};
    if (!Choose("INTRO_CPU", v, kCpus, &s.cpu, error)) return std::nullopt;
  }
  if (const char* v = lookup("INTRO_SOUND")) {
    auto model = pc::SoundCardModelByName(v);
    if (!model) {
      *error = "INTRO_SOUND: unknown value " + QuoteValue(v) + "; it takes " + pc::SoundCardSettingNames();
      return std::nullopt;
    }
    s.sound = *model;
  }
  if (const char* v = lookup("INTRO_KEYS")) {
    auto keys = ParseKeys(v, error);
    if (!keys) return std::nullopt;
    s.keys = *keys;
  }
  if (const char* v = lookup("INTRO_RECORD")) {
    if (*v == '\0') {
      *error = "INTRO_RECORD: empty; it takes a folder to write the frames and audio.wav into";
      return std::nullopt;
    }
    s.record_dir = v;
    if (s.display != Display::Headless) {
      *error = "INTRO_RECORD: recording is for headless runs (INTRO_DISPLAY=headless)";
      return std::nullopt;
    }
  }
  // The build's default goes in first, so that INTRO_OVERLAY can replace it or clear it with
  // "off"; an empty value is neither and is refused.
  s.overlay_dir = kPackaged ? DefaultOverlay(lookup) : "";
  if (const char* v = lookup("INTRO_OVERLAY")) {
    if (std::string(v) == "off") {
      s.overlay_dir.clear();
    } else if (!IsAbsoluteFolder(v)) {
      *error = "INTRO_OVERLAY: " + QuoteValue(v) + "; it takes off or a folder's absolute path";
      return std::nullopt;
    } else {
      s.overlay_dir = v;
    }
  }
  return s;
}

}  // namespace host
