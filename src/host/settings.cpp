/*
 * Turns environment-style text settings into one Settings value, stopping at the first value it
 * cannot read. ReadSettings asks the lookup function for each variable in turn; a null answer
 * leaves that field's default. Fixed word lists go through Choose, the key script through
 * ParseKeys, and each failure travels back as an empty optional with the message in `error`, which
 * is written only then.
 */
#include "host/settings.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace host {
namespace {

template <typename T>
struct Choice {
  const char* name;
  T value;
};

// Matches the whole text, case included, so "Window" is refused where "window" is listed. The
// names passed over on the way are gathered for the error message; on failure `out` keeps its
// value.
template <typename T, size_t N>
bool Choose(const char* setting, const char* text, const Choice<T> (&choices)[N], T* out, std::string* error) {
  std::string names;
  for (const auto& c : choices) {
    if (text == std::string(c.name)) {
      *out = c.value;
      return true;
    }
    names += names.empty() ? "" : ", ";
    names += c.name;
  }
  *error = std::string(setting) + ": unknown value \"" + text + "\"; it takes " + names;
  return false;
}

}  // namespace

// Text with no words gives an empty list, not an error. Keys stay in the order written; their
// times are not sorted or compared.
std::optional<std::vector<TypedKey>> ParseKeys(const std::string& text, std::string* error) {
  std::vector<TypedKey> keys;
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    // The first colon splits the item, so "1::" types a colon at one second.
    size_t colon = word.find(':');
    const char* usage =
        "; it takes SECONDS:KEY items separated by blanks, KEY one of Up Down Left Right Enter Esc Space "
        "CtrlC CtrlBreak or one printable character, e.g. \"0.5:Enter 12:Space\"";
    if (colon == std::string::npos || colon == 0 || colon + 1 == word.size()) {
      *error = "INTRO_KEYS: cannot read \"" + word + "\"" + usage;
      return std::nullopt;
    }
    std::string seconds_text = word.substr(0, colon);
    char* end = nullptr;
    double seconds = std::strtod(seconds_text.c_str(), &end);
    // `end` must reach the terminator, which refuses trailing text such as "5s". The upper bound
    // keeps the nanosecond count within int64_t: 1e6 seconds becomes 1e15.
    if (*end != '\0' || !std::isfinite(seconds) || seconds < 0 || seconds > 1e6) {
      *error = "INTRO_KEYS: \"" + seconds_text + "\" is not a time in seconds" + usage;
      return std::nullopt;
    }
    auto key = pc::KeyByName(word.substr(colon + 1).c_str());
    if (!key) {
      *error = "INTRO_KEYS: unknown key \"" + word.substr(colon + 1) + "\"" + usage;
      return std::nullopt;
    }
    // Rounded to the nearest nanosecond, so "0.5" gives 500000000.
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
      *error = std::string("INTRO_SOUND: unknown value \"") + v +
               "\"; it takes none, sb, sbpro, sb16, pas, pasplus, pas16, aria";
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
    // An empty name would look the same as the default record_dir, so it is refused.
    if (*v == '\0') {
      *error = "INTRO_RECORD: empty; it takes a folder to write the frames and audio.wav into";
      return std::nullopt;
    }
    s.record_dir = v;
  }
  return s;
}

}  // namespace host
