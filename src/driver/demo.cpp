// The demo sequence: start-up, the scenes, the scroller loop and the exit.
#include "driver/demo.h"

#include "pc/pc.h"

uint8_t ScrollBand[28 * 320];
ScreenBuffer Screen;
Palette TargetPalette;
Palette BlackPalette;

namespace {
constexpr uint16_t kBandOffset = 0xD480;  // screen line 170
constexpr uint16_t kBandBytes = 28 * 320;

void ProgramTimer() {
  pc::OutPort(0x43, 0x36);  // channel 0, low then high byte, square wave
  pc::OutPort(0x40, 0xFF);
  pc::OutPort(0x40, 0xFF);
}

// DOS function 0Bh: AL = FFh when a character waits. The character is not read.
bool CharacterWaiting() {
  pc::Registers r;
  r.ax = 0x0B00;
  pc::Int21(r);
  return (r.al() & 0xFE) != 0;
}
}  // namespace

void DemoMain() {
  Screen = static_cast<ScreenBuffer>(pc::GetMem(kScreenBufferBytes));
  ProgramTimer();
  SetVideoMode(0x13);
  BlackOut(0, 255, BlackPalette);

  do {
    WaitRetrace();
    MoveBlock(ScrollBand, pc::VideoMemory() + kBandOffset, kBandBytes);
  } while (!CharacterWaiting());

  pc::FreeMem(Screen, kScreenBufferBytes);
  SetVideoMode(0x03);
  pc::Halt(0);
}
