#include "host/win32/wasapi.h"

#include <windows.h>
// Before the audio headers, which take these names from it.
#include <audioclient.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/common/resampler.h"

namespace host {
namespace {

constexpr uint32_t kDeviceFrames = 1024;  // the device's buffer, at most
constexpr REFERENCE_TIME kHundredNsPerSecond = 10000000;

template <typename T>
void Release(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

class WasapiOutput final : public pc::SoundOutput {
 public:
  ~WasapiOutput() override {
    if (thread_.joinable()) {
      quit_ = true;
      SetEvent(ready_);
      thread_.join();
    }
    if (client_) client_->Stop();
    Release(render_);
    Release(client_);
    Release(device_);
    if (ready_) CloseHandle(ready_);
  }

  // Opens the default output device for 16-bit stereo at its own rate and
  // starts the thread that fills it, with silence until the card starts.
  bool Open(std::string* error) {
    IMMDeviceEnumerator* devices = nullptr;
    HRESULT result = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                      __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&devices));
    if (SUCCEEDED(result)) result = devices->GetDefaultAudioEndpoint(eRender, eConsole, &device_);
    Release(devices);
    if (FAILED(result)) return Fail(error, "no audio device");
    result =
        device_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client_));
    WAVEFORMATEX* mix = nullptr;
    if (SUCCEEDED(result)) result = client_->GetMixFormat(&mix);
    if (FAILED(result)) return Fail(error, "the audio device cannot be opened");
    rate_ = mix->nSamplesPerSec;
    CoTaskMemFree(mix);
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = rate_;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = rate_ * 4;
    REFERENCE_TIME buffer = REFERENCE_TIME(kDeviceFrames) * kHundredNsPerSecond / rate_;
    result = client_->Initialize(AUDCLNT_SHAREMODE_SHARED,
                                 AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                                     AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY,
                                 buffer, 0, &format, nullptr);
    ready_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (SUCCEEDED(result)) result = client_->SetEventHandle(ready_);
    UINT32 frames = 0;
    if (SUCCEEDED(result)) result = client_->GetBufferSize(&frames);
    if (SUCCEEDED(result))
      result = client_->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&render_));
    if (FAILED(result)) return Fail(error, "the audio device does not take 16-bit stereo");
    buffer_frames_ = frames;
    if (FAILED(client_->Start())) return Fail(error, "the audio device does not start");
    thread_ = std::thread([this] { Play(); });
    return true;
  }

  bool Start(pc::DmaStream& stream) override {
    // Sized here, on the program's thread, for the longest fill, while the
    // device's thread leaves them alone (no stream).
    resampler_.Reset(stream.format().rate, rate_);
    input_.assign(size_t(resampler_.InputFrames(buffer_frames_) + 2) * stream.format().frame_bytes(), 0);
    format_ = stream.format();
    stream_.store(&stream);
    return true;
  }

  // Returns once the device's thread is out of any fill that read the stream.
  void Stop() override {
    stream_.store(nullptr);
    while (filling_.load()) std::this_thread::yield();
  }

  void Write(const uint8_t*, size_t, const pc::PlayFormat&) override {}  // this output pulls

 private:
  bool Fail(std::string* error, const char* what) {
    *error = what;
    return false;
  }

  // The device's thread: at each of the device's events, as many frames as
  // it has room for, from the ring through the resampler. No lock, no
  // allocation.
  void Play() {
    while (!quit_) {
      WaitForSingleObject(ready_, 200);
      UINT32 padding = 0;
      if (FAILED(client_->GetCurrentPadding(&padding)) || padding >= buffer_frames_) continue;
      uint32_t frames = buffer_frames_ - padding;
      BYTE* out = nullptr;
      if (FAILED(render_->GetBuffer(frames, &out))) continue;
      filling_.store(true);
      pc::DmaStream* stream = stream_.load();
      if (stream) {
        uint32_t input = resampler_.InputFrames(frames);
        stream->Play(input_.data(), input);
        resampler_.Run(input_.data(), format_, reinterpret_cast<int16_t*>(out), frames);
      }
      filling_.store(false);
      render_->ReleaseBuffer(frames, stream ? 0 : AUDCLNT_BUFFERFLAGS_SILENT);
    }
  }

  IMMDevice* device_ = nullptr;
  IAudioClient* client_ = nullptr;
  IAudioRenderClient* render_ = nullptr;
  HANDLE ready_ = nullptr;
  uint32_t rate_ = 48000, buffer_frames_ = 0;
  std::thread thread_;
  std::atomic<bool> quit_{false}, filling_{false};
  std::atomic<pc::DmaStream*> stream_{nullptr};
  pc::PlayFormat format_;
  Resampler resampler_;
  std::vector<uint8_t> input_;
};

}  // namespace

std::unique_ptr<pc::SoundOutput> OpenWasapi(std::string* error) {
  HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(com) && com != RPC_E_CHANGED_MODE) {
    *error = "no audio: COM does not start";
    return nullptr;
  }
  auto output = std::make_unique<WasapiOutput>();
  if (!output->Open(error)) return nullptr;
  return output;
}

}  // namespace host
