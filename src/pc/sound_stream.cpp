/*
 * Plays a looping DMA ring while the program refills it, and counts the bytes that come round
 * again without having been rewritten. Start sets every flag and MarkWritten sets those of later
 * writes; Read clears the flags of what it copies and counts those already clear as stale. Play
 * repeats Take and then Read in small steps, and Read depends on the start and frame count that
 * Take left behind.
 */
#include "pc/sound_stream.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace pc {
namespace {
// The low-pass of the card's output stage, a single pole.
constexpr double kLowPassHz = 3200.0;
}  // namespace

void DmaStream::Start(const uint8_t* ring, uint32_t length, const PlayFormat& format) {
  const uint32_t words = (length + 63) / 64;
  written_ = std::make_unique<std::atomic<uint64_t>[]>(words);
  for (uint32_t i = 0; i < words; ++i) written_[i].store(~uint64_t(0), std::memory_order_relaxed);
  length_ = length;
  format_ = format;
  position_.store(0, std::memory_order_release);
  filter_coefficient_ =
      int32_t(std::lround(65536.0 * (1.0 - std::exp(-2.0 * M_PI * kLowPassHz / format.rate))));
  // Both channels start at the 8-bit silence level, so the filter doesn't have to climb from zero.
  filter_state_[0] = filter_state_[1] = 0x80 << 16;
  ring_ = ring;
}

void DmaStream::Stop() {
  ring_ = nullptr;
  written_.reset();
  length_ = 0;
}

template <typename Mark>
void DmaStream::ForFlags(uint32_t offset, uint32_t length, Mark mark) {
  while (length > 0) {
    const uint32_t bit = offset % 64, count = std::min(length, 64 - bit);
    // A full word gets its own case because shifting a 64-bit value by 64 is undefined. Offset 60
    // with length 10 gives bits 60 to 63 of one word, then bits 0 to 5 of the next.
    const uint64_t mask = (count == 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1) << bit;
    mark(written_[offset / 64], mask);
    offset += count;
    length -= count;
  }
}

template <typename Run>
uint32_t DmaStream::ForRuns(uint32_t offset, uint32_t length, Run run) {
  while (length > 0) {
    const uint32_t count = std::min(length, length_ - offset);
    run(offset, count);
    // In a 100-byte ring, 30 bytes from offset 90 become runs (90, 10) and (0, 20), and 20 is
    // returned.
    offset = offset + count == length_ ? 0 : offset + count;
    length -= count;
  }
  return offset;
}

void DmaStream::MarkWritten(uint32_t offset, uint32_t length) {
  if (!ring_) return;
  // More than one lap would only set the same flags again.
  if (length > length_) length = length_;
  ForRuns(offset % length_, length, [this](uint32_t from, uint32_t count) {
    ForFlags(from, count, [](std::atomic<uint64_t>& word, uint64_t mask) {
      word.fetch_or(mask, std::memory_order_release);
    });
  });
}

void DmaStream::Take(uint32_t frames) {
  taken_from_ = position_.load(std::memory_order_relaxed);
  taken_frames_ = frames;
  // Released: what was read before is read before the program, seeing the
  // new position, may write over it.
  const uint64_t end = uint64_t(taken_from_) + uint64_t(frames) * format_.frame_bytes();
  position_.store(uint32_t(end % length_), std::memory_order_release);
}

void DmaStream::Read(uint8_t* out) {
  uint32_t bytes = taken_frames_ * format_.frame_bytes();
  uint64_t stale = 0;
  uint8_t* to = out;
  ForRuns(taken_from_, bytes, [&](uint32_t from, uint32_t count) {
    ForFlags(from, count, [&stale](std::atomic<uint64_t>& word, uint64_t mask) {
      // The old word comes back from the clearing step, so mask 0xF over old bits 0x5 adds 2 stale
      // bytes. Clearing before the copy lets a mark made during it survive for the next lap.
      stale += uint64_t(std::popcount(mask & ~word.fetch_and(~mask, std::memory_order_acq_rel)));
    });
    std::memcpy(to, ring_ + from, count);
    to += count;
  });
  if (low_pass_.load(std::memory_order_relaxed) && format_.sample_bytes == 1) Filter(out, taken_frames_);
  played_.fetch_add(bytes, std::memory_order_relaxed);
  if (stale) stale_.fetch_add(stale, std::memory_order_relaxed);
}

void DmaStream::Play(uint8_t* out, uint32_t frames) {
  const uint32_t frame_bytes = format_.frame_bytes();
  // At least one frame, so the loop always advances; 16-bit stereo gets at most 8 frames a step.
  const uint32_t most = std::max(std::min(kFetchBytes, length_) / frame_bytes, 1u);
  while (frames > 0) {
    const uint32_t count = std::min(frames, most);
    Take(count);
    Read(out);
    out += count * frame_bytes;
    frames -= count;
  }
}

void DmaStream::Filter(uint8_t* bytes, uint32_t frames) {
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t c = 0; c < format_.channels; ++c) {
      int32_t& y = filter_state_[c];
      uint8_t& x = bytes[f * format_.channels + c];
      // The product needs 64 bits; the state keeps the fraction that rounding drops from the
      // output byte.
      y += int32_t((int64_t(int32_t(x) << 16) - y) * filter_coefficient_ >> 16);
      x = uint8_t((y + 0x8000) >> 16);
    }
  }
}

}  // namespace pc
