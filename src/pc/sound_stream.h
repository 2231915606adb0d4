// The sound card's auto-initialised DMA transfer: the ring in the program's
// memory that the card loops over, its format, the play position and the
// count of stale bytes. One thread plays it (the host's audio thread, or the
// machine's own on the virtual clock) while the program writes where the
// card has read; they meet only through atomics, so the playing side takes
// no lock and allocates nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace pc {

struct PlayFormat {
  uint32_t rate = 0;         // frames a second
  uint8_t sample_bytes = 1;  // 1: unsigned 8-bit (80h silent); 2: signed 16-bit little-endian
  uint8_t channels = 1;      // 1 mono, 2 stereo (left first)
  uint32_t frame_bytes() const { return uint32_t(sample_bytes) * channels; }
  bool operator==(const PlayFormat&) const = default;
};

class DmaStream {
 public:
  // Program side. The ring's contents when the transfer starts count as
  // written: a driver prepares the buffer before it starts the card.
  void Start(const uint8_t* ring, uint32_t length, const PlayFormat& format);
  void Stop();
  // The program wrote these ring bytes (offsets wrap at the ring's end).
  void MarkWritten(uint32_t offset, uint32_t length);
  // The ring offset after the last frame the card has taken, as the DMA count
  // shows it: the card may still be reading the few bytes behind it.
  uint32_t position() const { return position_.load(std::memory_order_acquire); }
  bool running() const { return ring_ != nullptr; }
  const PlayFormat& format() const { return format_; }
  uint32_t length() const { return length_; }
  const uint8_t* ring() const { return ring_; }

  // Playing side, in two steps as a card fetches its bytes: Take takes the
  // next `frames` frames of the ring and moves the position past them before
  // a byte of them is read, so that the program leaves them alone; Read then
  // copies them into `out` (frames x frame_bytes), counting the bytes not
  // written since their previous play. Play does both over `frames` frames,
  // kFetchBytes at a time, as a card fetches only a little ahead of what it
  // plays: the program need keep only that much behind the position unwritten.
  void Take(uint32_t frames);
  void Read(uint8_t* out);
  void Play(uint8_t* out, uint32_t frames);
  static constexpr uint32_t kFetchBytes = 32;
  // An output low-pass filter over 8-bit samples (the Sound Blaster Pro's),
  // switched by its mixer while the card plays.
  void SetLowPass(bool on) { low_pass_.store(on, std::memory_order_relaxed); }

  uint64_t played_bytes() const { return played_.load(std::memory_order_relaxed); }
  uint64_t stale_bytes() const { return stale_.load(std::memory_order_relaxed); }

 private:
  void Filter(uint8_t* bytes, uint32_t frames);
  // Calls mark(word, mask) for the flag words over ring bytes
  // [offset, offset + length), which must not pass the ring's end.
  template <typename Mark>
  void ForFlags(uint32_t offset, uint32_t length, Mark mark);
  // Calls run(start, count) for the stretches of `length` ring bytes from
  // `offset` on, split where the ring wraps; returns the offset after them.
  template <typename Run>
  uint32_t ForRuns(uint32_t offset, uint32_t length, Run run);

  const uint8_t* ring_ = nullptr;
  uint32_t length_ = 0;
  PlayFormat format_;
  // One bit per ring byte, set when written and cleared when played: one
  // atomic operation covers 64 bytes.
  std::unique_ptr<std::atomic<uint64_t>[]> written_;
  std::atomic<uint32_t> position_{0};
  uint32_t taken_from_ = 0, taken_frames_ = 0;  // the playing side's own
  std::atomic<uint64_t> played_{0}, stale_{0};
  std::atomic<bool> low_pass_{false};
  int32_t filter_coefficient_ = 0;    // Q16
  int32_t filter_state_[2] = {0, 0};  // Q16, per channel
};

}  // namespace pc
