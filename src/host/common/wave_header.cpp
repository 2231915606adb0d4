/*
 * Lays out the 44 header bytes field by field, low byte first whatever the host's byte order.
 */
#include "host/common/wave_header.h"

#include <cstring>

namespace host {
namespace {

void Put16(uint8_t* at, uint32_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
}
void Put32(uint8_t* at, uint32_t value) {
  Put16(at, value);
  Put16(at + 2, value >> 16);
}

}  // namespace

void WaveHeader(uint8_t out[kWaveHeaderBytes], const pc::PlayFormat& format, uint32_t data_bytes) {
  std::memcpy(out, "RIFF", 4);
  // Counts what follows this field, 44 - 8 = 36 header bytes plus the data; above kLargestWaveData
  // the sum wraps.
  Put32(out + 4, 36 + data_bytes);
  std::memcpy(out + 8, "WAVEfmt ", 8);
  Put32(out + 16, 16);
  Put16(out + 20, 1);  // PCM
  Put16(out + 22, format.channels);
  Put32(out + 24, format.rate);
  // Bytes per second: 22050 * 4 = 88200 for 16-bit stereo.
  Put32(out + 28, format.rate * format.frame_bytes());
  Put16(out + 32, format.frame_bytes());
  Put16(out + 34, 8u * format.sample_bytes);
  std::memcpy(out + 36, "data", 4);
  Put32(out + 40, data_bytes);
}

}  // namespace host
