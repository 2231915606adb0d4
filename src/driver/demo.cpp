// The demo sequence: start-up, the scenes, the scroller loop and the exit.
#include "driver/demo.h"

#include "assets/pictures.h"
#include "driver/hold.h"
#include "music/music.h"
#include "pc/pc.h"
#include "scroller/scroller.h"

uint8_t ScrollBand[28 * 320];
ScreenBuffer Screen;
Palette TargetPalette;
Palette BlackPalette;

namespace {
constexpr uint16_t kBandOffset = 0xD480;  // screen line 170
constexpr uint16_t kBandBytes = 28 * 320;
constexpr uint16_t kLineBytes = 320;
constexpr uint16_t kLines = 200;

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

// The logo, decoded and copied under the black palette, comes in from white,
// stays for three seconds and fades to black.
void LogoScene() {
  DecodePicture(LogoPicture, kLogoPictureBytes, Screen, NoPoll);
  MoveBlock(Screen, pc::VideoMemory(), kScreenBytes);
  MoveBlock(LogoPalette, TargetPalette, sizeof TargetPalette);
  FadeFromWhite(TargetPalette, PollMusic);
  HoldSeconds(3.0);
  FadeOut(0, 255, PollMusic);
}

// The main picture reaches the screen line by line while the palette is
// still black, then fades in.
void MainScene() {
  DecodePicture(MainPicture, kMainPictureBytes, Screen, PollMusic);
  for (uint16_t line = 0; line < kLines; ++line) {
    MoveBlock(Screen + line * kLineBytes, pc::VideoMemory() + line * kLineBytes, kLineBytes);
    PollMusic();
  }
  MoveBlock(MainPalette, TargetPalette, sizeof TargetPalette);
  FadeIn(0, 255, TargetPalette, PollMusic);
}
}  // namespace

void DemoMain() {
  InstallExitHandlers();
  GlyphColumn = 0;
  ScrollIndex = 1;
  ScrollTextPtr = ScrollText;
  MusicStartUp();
  Screen = static_cast<ScreenBuffer>(pc::GetMem(kScreenBufferBytes));
  ProgramTimer();
  SetVideoMode(0x13);
  BlackOut(0, 255, BlackPalette);

  LogoScene();
  MainScene();

  do {
    ScrollStep();
    WaitRetrace();
    PollMusic();
    MoveBlock(ScrollBand, pc::VideoMemory() + kBandOffset, kBandBytes);
  } while (!CharacterWaiting());

  // Picture and music fade out together.
  FadeOut(0, 255, PollMusicFadeVolume);
  pc::FreeMem(Screen, kScreenBufferBytes);
  MusicShutdown();
  pc::Halt(0);
}
