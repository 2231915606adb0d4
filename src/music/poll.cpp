// The music's poll callbacks and its shutdown. Every one calls nothing of the
// kit unless the module plays.
#include "music/music.h"
#include "vga/vga.h"

void PollMusic() {
  if (SoundOn) PollPlayer();
}

void PollMusicFadeVolume() {
  if (!SoundOn) return;
  SetMasterVolume(MusicVolume);
  PollMusic();
  MusicVolume = uint8_t(MusicVolume - 1);
}

void MusicShutdown() {
  if (SoundOn) {
    SilenceOutput();  // the card goes on playing the ring, which now holds silence
    StopModule();
  }
  SetVideoMode(0x03);
}
