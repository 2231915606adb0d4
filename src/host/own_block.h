// This build's appended block, which the executable's own file carries
// behind its image, as the host's search for that file sees it: both the
// Linux and the Windows search read the file's end their own way and ask
// here whether it is this build's, and name the overlay the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// The block's length at the end of the file, the settings byte included.
uint64_t OwnBlockLength();

// Whether `bytes`, the OwnBlockLength() - 1 bytes that end a file but for
// its last (the settings byte, which the program changes), are this build's
// block.
bool IsOwnBlock(const std::vector<uint8_t>& bytes);

// The overlay's file name for the executable named `name` whose bytes but
// the last digest (Fnv1a) to `digest`: each version of the executable keeps
// its own overlay, and a new one never meets an older one's at its name.
std::string OverlayName(const std::string& name, uint64_t digest);

}  // namespace host
