// The machine settings: environment variables read like an emulator's
// configuration before the machine starts. The program itself reads none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc/cpu.h"
#include "pc/keyboard.h"
#include "pc/soundcard.h"

namespace host {

enum class Display { Window, Fullscreen, Headless };

struct TypedKey {
  int64_t at_ns;
  pc::KeyStroke key;
};

struct Settings {
  Display display = Display::Window;
  pc::CpuClass cpu = pc::CpuClass::i486;
  pc::SoundCardModel sound = pc::SoundCardModel::SoundBlaster16;
  std::vector<TypedKey> keys;
  std::string record_dir;
  // INTRO_OVERLAY: where the settings byte of an executable the user cannot
  // write is kept; empty: nowhere (the write fails as DOS's would).
  std::string overlay_dir;
};

// Reads the settings through `lookup` (getenv in the program). On a value the
// machine does not know, returns nothing and sets `error` to a message that
// lists the values the setting takes.
std::optional<Settings> ReadSettings(const char* (*lookup)(const char*), std::string* error);

// A value as a message shows it: in double quotes, at most 60 characters of
// it (then "..."), with control characters, quotes, backslashes and bytes
// that are no UTF-8 written as escapes, so that no value can flood or steer
// the terminal.
std::string QuoteValue(const std::string& value);

// INTRO_KEYS: "0.5:Enter 12:Space 12.2:Esc".
std::optional<std::vector<TypedKey>> ParseKeys(const std::string& text, std::string* error);

}  // namespace host
