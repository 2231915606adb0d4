// The music subsystem: start-up (processor check, card detection, settings
// byte, configuration screen, kit start, module), the poll callbacks, the
// shutdown and the exit-handler chain through which the kit closes.
#pragma once

#include <cstdint>

#include "kit/kit.h"

extern bool SoundOn;
extern uint8_t MusicVolume;
extern ModuleRecord* Module;

void InstallExitHandlers();

void MusicStartUp();
void PollMusic();
void PollMusicFadeVolume();
void MusicShutdown();
