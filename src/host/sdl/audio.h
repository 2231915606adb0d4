// The host's sound device as the sound card's output: SDL2's audio thread
// plays the card's ring at the card's rate, converted to the device's format
// and rate, and moves the card's play position on.
#pragma once

#include <memory>
#include <string>

#include "pc/soundcard.h"

namespace host {

// Opens the default audio device (a buffer of 512 frames, the rate SDL
// chooses). Returns nullptr and sets `error` when there is none: the machine
// then has no sound card.
std::unique_ptr<pc::SoundOutput> OpenSdlAudio(std::string* error);

}  // namespace host
