/*
 * Feeds SDL's audio thread from the card's DMA stream: Open starts the device, Start hands over a
 * stream, and SDL then calls Callback, whose Fill pulls bytes in the card's format into input_ and
 * resamples them to 16-bit stereo. Between streams Fill writes silence.
 */
#include "host/sdl/audio.h"

#include <SDL.h>

#include <atomic>
#include <vector>

#include "host/common/resampler.h"

namespace host {
namespace {

constexpr int kDeviceFrames = 512;

class SdlAudio : public pc::SoundOutput {
 public:
  ~SdlAudio() override {
    // Closing ends the callbacks before the members they use are destroyed.
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  // Opens the device, paused until it is in place.
  bool Open(std::string* error) {
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kDeviceFrames;
    want.callback = Callback;
    want.userdata = this;
    // Only the rate may differ from `want`, so the 4-byte frames Callback counts on hold;
    // spec_.freq is the rate obtained.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &spec_, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) {
      *error = std::string("no audio device: ") + SDL_GetError();
      return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  bool Start(pc::DmaStream& stream) override {
    // Sized here, on the program's thread, for the longest callback.
    resampler_.Reset(stream.format().rate, uint32_t(spec_.freq));
    input_.assign(size_t(resampler_.InputFrames(spec_.samples) + 2) * stream.format().frame_bytes(), 0);
    // While the lock is held no callback runs, so Fill sees the format and the stream change
    // together.
    SDL_LockAudioDevice(device_);
    format_ = stream.format();
    stream_ = &stream;
    SDL_UnlockAudioDevice(device_);
    return true;
  }

  void Stop() override {
    // After this returns, Fill no longer touches the old stream.
    SDL_LockAudioDevice(device_);
    stream_ = nullptr;
    SDL_UnlockAudioDevice(device_);
  }

  void Write(const uint8_t*, size_t, const pc::PlayFormat&) override {}  // this output pulls

  static void Callback(void* self, Uint8* out, int length) {
    static_cast<SdlAudio*>(self)->Fill(reinterpret_cast<int16_t*>(out), uint32_t(length) / 4);
  }

 private:
  // On the audio thread: no lock of ours, no allocation.
  void Fill(int16_t* out, uint32_t frames) {
    while (frames > 0) {
      // No pass exceeds the length Start sized input_ for: with 512 samples, 1200 frames go as
      // 512, 512 and 176.
      uint32_t n = frames < uint32_t(spec_.samples) ? frames : uint32_t(spec_.samples);
      if (!stream_) {
        SDL_memset(out, 0, n * 4);
      } else {
        uint32_t input = resampler_.InputFrames(n);
        stream_->Play(input_.data(), input);
        resampler_.Run(input_.data(), format_, out, n);
      }
      out += 2 * n;
      frames -= n;
    }
  }

  SDL_AudioDeviceID device_ = 0;
  SDL_AudioSpec spec_{};
  pc::DmaStream* stream_ = nullptr;  // changed only under the device's lock
  pc::PlayFormat format_;
  Resampler resampler_;
  std::vector<uint8_t> input_;
};

}  // namespace

std::unique_ptr<pc::SoundOutput> OpenSdlAudio(std::string* error) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    *error = std::string("no audio: ") + SDL_GetError();
    return nullptr;
  }
  auto audio = std::make_unique<SdlAudio>();
  // On failure the destructor also undoes the SDL_InitSubSystem above.
  if (!audio->Open(error)) return nullptr;
  return audio;
}

}  // namespace host
