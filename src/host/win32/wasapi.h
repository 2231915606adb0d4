// The sound device on Windows: WASAPI in shared mode, event-driven, fed from
// the card's ring through the shared resampler on a thread of its own.
// Opened once before the machine starts; the card starts and stops it.
#pragma once

#include <memory>
#include <string>

#include "pc/soundcard.h"

namespace host {

// nullptr with `error` set when there is no device to play on.
std::unique_ptr<pc::SoundOutput> OpenWasapi(std::string* error);

}  // namespace host
