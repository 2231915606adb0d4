// An interrupt from the terminal (Ctrl+C there) as the PC's Ctrl+Break, for
// the backends that run the program to its end when it comes (a window, a
// video recording). A backend holds one BreakSignal from its start to its
// end; its waits call PassTo, which hands a noted interrupt to the keyboard.
#pragma once

#include "pc/keyboard.h"

namespace host {

class BreakSignal {
 public:
  // Takes the interrupt from here on: its handler only notes it, and a wait
  // of the host's that it comes in ends at once.
  BreakSignal();
  // Gives the interrupt back to the handler that had it before.
  ~BreakSignal();
  BreakSignal(const BreakSignal&) = delete;
  BreakSignal& operator=(const BreakSignal&) = delete;

  // Whether an interrupt came since the last call; if so, the keyboard has
  // had its break.
  bool PassTo(pc::Keyboard& keyboard);
};

}  // namespace host
