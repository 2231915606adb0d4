// The tables between the configuration screen's rows, the kit's card ids and
// the mixing rates. Rows count from 1, so index 0 of the row-indexed tables
// holds no row's entry.
#pragma once

#include <cstdint>

#include "kit/kit.h"

// The board row preselected for a detected card, indexed by CardId 0..8.
// Card id 0 (no card) has no row: the start-up picks row 1 for it itself. No
// detection reports id 7; it maps to row 1.
constexpr uint8_t BoardRowOfCard[9] = {0, 2, 3, 5, 5, 6, 4, 1, 7};

// The card behind each row 1..7 of the Sound Board column.
constexpr uint8_t CardOfBoardRow[8] = {
    kNoCard,         kNoCard,           kSoundBlaster,       kSoundBlasterPro,
    kSoundBlaster16, kProAudioSpectrum, kProAudioSpectrum16, kAria,
};

// The sampling rate in Hz behind each row 1..7 of the Mixing Speed column.
constexpr uint16_t RateOfSpeedRow[8] = {0, 4000, 8000, 12000, 16000, 18000, 22000, 44000};
