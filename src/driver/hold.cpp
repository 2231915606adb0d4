// The hold counts BIOS ticks on the low word of the tick counter: the
// modular 16-bit difference absorbs a wrap of the word, and nothing else is
// corrected (a reset of the counter at midnight ends the hold at once).
#include "driver/hold.h"

#include <cstdint>

#include "music/music.h"
#include "pc/pc.h"

void HoldSeconds(double seconds) {
  uint16_t start = pc::BiosTickWord();
  uint16_t elapsed;
  double target;
  do {
    uint16_t now = pc::BiosTickWord();
    elapsed = uint16_t(now - start);
    PollMusic();
    target = seconds * 1000 / 58;
  } while (elapsed < target);
}
