// The header of a PCM wave file, as every build's audio.wav begins: the
// Linux headless recorder and the Windows one write the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/soundcard.h"

namespace host {

// The header of a PCM wave file that holds `data_bytes` of `format`.
constexpr size_t kWaveHeaderBytes = 44;
void WaveHeader(uint8_t out[kWaveHeaderBytes], const pc::PlayFormat& format, uint32_t data_bytes);

// The most sample bytes a wave file's 32-bit sizes can count.
constexpr uint64_t kLargestWaveData = 0xFFFFFFFFull - 36;

}  // namespace host
