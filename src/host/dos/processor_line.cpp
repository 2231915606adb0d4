// The line the start-up shows on a processor that cannot run the 32-bit
// code, before anything else can run: the program's own message, in the
// first 64 KB where real-mode code reaches it, ended for DOS's function 09h.
#include "driver/processor.h"

namespace {
struct DosLine {
  char text[sizeof kErrorPrefix - 1 + sizeof kProcessorMessage - 1 + 3];
};

constexpr DosLine MakeLine() {
  DosLine line = {};
  int at = 0;
  for (int i = 0; kErrorPrefix[i]; ++i) line.text[at++] = kErrorPrefix[i];
  for (int i = 0; kProcessorMessage[i]; ++i) line.text[at++] = kProcessorMessage[i];
  line.text[at++] = '\r';
  line.text[at++] = '\n';
  line.text[at] = '$';
  return line;
}
}  // namespace

extern "C" __attribute__((section(".text16"), used)) const DosLine dos_processor_line = MakeLine();
