// The module player's clock and its inspectable state. PollPlayer (in the
// kit's output code) drives the song through the first three procedures;
// PlayModule and StopModule (kit.h) start and stop it.
#pragma once

#include <cstdint>

// The song's clock, driven by PollPlayer's mixing loop:
//   while frames remain: k = PlayerFramesUntilTick(); if (k == 0) { PlayerTick(); continue; }
//                        m = min(remaining, k); mix m frames; PlayerAdvance(m);
// PlayerFramesUntilTick returns UINT32_MAX when no song plays. Timing is exact at MixerRate():
// ticks at Tempo*2/5 per second (integer division), carried with a remainder so no drift.
uint32_t PlayerFramesUntilTick();
void PlayerTick();                 // runs one tick of the song: rows, events, effects -> Voice* calls
void PlayerAdvance(uint32_t frames);
